// The SDK client talks through the program (HTTP mode) to a stateless server on the SDK's
// Streamable HTTP transport, once answering plain JSON and once answering event streams.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import { startHttpUpstream } from './lib/http_upstream.js';
import {
  call,
  expectedInitializeResult,
  openSession,
  openTarnwickSession,
  requestOptions,
  serversDir,
  text,
  useSession,
} from './lib/session.js';


// Texts as the tool returns them, and as the client holds them after the program's escaping.
const escapingCases = [
  ["It's", String.raw`It\u0027s`],
  ['<b>', String.raw`\u003Cb\u003E`],
  ['say"hi"', String.raw`say\u0022hi\u0022`],
  ['`ls`', String.raw`\u0060ls\u0060`],
  ['one\ntwo', String.raw`one\ntwo`],
  ['\r\n', '\r' + String.raw`\n`],
  [String.raw`\u0027'`, String.raw`\u0027\u0027`],
  ['back\\slash\ttab', 'back\\slash\ttab'],
  ['', ''],
  ['plain 123', 'plain 123'],
  ['h\u00e9llo \u2713 \u{1F600}', 'h\u00e9llo \u2713 \u{1F600}'],
  ['data: not a stream', 'data: not a stream'],
  [
    `It's "quoted" <b>bold</b> \`code\`\nnext line`,
    String.raw`It\u0027s \u0022quoted\u0022 \u003Cb\u003Ebold\u003C/b\u003E \u0060code\u0060\nnext line`,
  ],
];

for (const mode of ['json', 'event-stream']) {
  describe(`SDK Streamable HTTP server (stateless, ${mode} answers), through the program`, () => {
    let upstream;
    before(async () => {
      upstream = await startHttpUpstream({ json: mode === 'json' });
    });
    after(async () => {
      await upstream?.close();
    });
    // The event-stream run gives the URL with a trailing slash, which the program drops, and
    // asks for verbose diagnostics, which must stay off the client's channel.
    const urlOption = () => (mode === 'json' ? upstream.url : `${upstream.url}/`);
    const extraArgs = mode === 'json' ? [] : ['-v'];
    const { step, finish } = useSession(() => openTarnwickSession([...extraArgs, '-u', urlOption()]));

    step('the handshake is answered by the program without asking the server', async (s) => {
      assert.deepEqual(s.received[0], { jsonrpc: '2.0', id: 0, result: expectedInitializeResult });
      assert.deepEqual(s.client.getServerVersion(), { name: 'tarnwick', version: '1.0.0' });
      assert.equal(upstream.requests.length, 0);
    });

    step('tools/list gives the tools as the server defined them', async (s) => {
      const { tools } = await s.client.listTools(undefined, requestOptions);
      assert.deepEqual(
        tools.map((tool) => tool.name),
        ['echo', 'add', 'repeat', 'fail', 'chatty'],
      );
      assert.deepEqual(tools[0].inputSchema, {
        $schema: 'http://json-schema.org/draft-07/schema#',
        type: 'object',
        properties: { text: { type: 'string', description: 'Text to return' } },
        required: ['text'],
      });
      const reference = await openSession(process.execPath, [path.join(serversDir, 'stdio_server.js')]);
      try {
        assert.deepEqual(tools, (await reference.client.listTools()).tools);
      } finally {
        await reference.close();
      }

      assert.equal(upstream.requests.length, 1);
      const [request] = upstream.requests;
      assert.equal(request.method, 'POST');
      assert.equal(request.url, '/mcp');
      assert.equal(request.headers['content-type'], 'application/json');
      assert.equal(request.headers.accept, 'application/json, text/event-stream');
      assert.equal(request.body, '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}');
      const expectedType = mode === 'json' ? 'application/json' : 'text/event-stream';
      assert.equal(request.response.status, 200);
      assert.equal(request.response.headers['content-type'], expectedType);
    });

    step('tool result texts reach the client escaped', async (s) => {
      for (const [sent, received] of escapingCases) {
        assert.deepEqual(await call(s, 'echo', { text: sent }), text(received), JSON.stringify(sent));
      }
      const long = 'a<b\n'.repeat(50000);
      assert.deepEqual(
        await call(s, 'repeat', { text: 'a<b\n', count: 50000 }),
        text(String.raw`a\u003Cb\n`.repeat(50000)),
        `${long.length} characters`,
      );
    });

    step('structured content, tool errors and unknown tools reach the client', async (s) => {
      assert.deepEqual(await call(s, 'add', { a: 0.1, b: 0.2 }), {
        ...text('0.30000000000000004'),
        structuredContent: { sum: 0.30000000000000004 },
      });
      assert.deepEqual(await call(s, 'fail', {}), { ...text('deliberate failure'), isError: true });
      assert.deepEqual(await call(s, 'nope', {}), {
        ...text('MCP error -32602: Tool nope not found'),
        isError: true,
      });
    });

    step('a log notification streamed before the result is passed over', async (s) => {
      assert.deepEqual(await call(s, 'chatty', {}), text('done'));
    });

    step('requests sent together are answered each with its own result', async (s) => {
      const words = Array.from({ length: 8 }, (_, i) => `word's ${i}`);
      const results = await Promise.all(words.map((word) => call(s, 'echo', { text: word })));
      assert.deepEqual(results, words.map((word) => text(word.replace("'", String.raw`\u0027`))));
    });

    step('every request upstream is a POST to the path, with id 1 and the client params', async () => {
      assert.ok(upstream.requests.length > 1);
      for (const request of upstream.requests) {
        assert.equal(request.method, 'POST');
        assert.equal(request.url, '/mcp');
        assert.equal(request.headers['mcp-session-id'], undefined);
        const body = JSON.parse(request.body);
        assert.equal(body.jsonrpc, '2.0');
        assert.equal(body.id, 1);
        assert.ok(['tools/list', 'tools/call'].includes(body.method), body.method);
      }
      const echo = upstream.requests.find((r) => JSON.parse(r.body).params.name === 'echo');
      assert.equal(
        echo.body,
        `{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{"text":"It's"},"name":"echo"}}`,
      );
    });

    finish((s) => {
      if (!extraArgs.includes('-v')) return;
      const lines = s.stderr().split('\n');
      for (const line of [
        '[INFO] Handling initialize request',
        `[INFO] Proxying tools/list request to ${urlOption()}`,
        `[INFO] Proxying tools/call request to ${urlOption()}`,
      ]) {
        assert.ok(lines.includes(line), `stderr has the line ${line}`);
      }
    });
  });
}
