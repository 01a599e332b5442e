// The SDK client talks through the program (pipe mode, a Unix socket) to an SDK tool server.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import { startPipeUpstream } from './lib/pipe_upstream.js';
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


// The socket named by its path, and by the path under the pipe prefix with verbose diagnostics
// (which must stay off the client's channel).
const variants = [
  ['plain path', (socketPath) => socketPath, []],
  ['pipe prefix, verbose', (socketPath) => `\\\\.\\pipe\\${socketPath}`, ['-v']],
];

for (const [form, pipeOption, extraArgs] of variants) {
  describe(`SDK McpServer on a Unix socket (${form}), through the program`, () => {
    let upstream;
    before(async () => {
      upstream = await startPipeUpstream();
    });
    after(async () => {
      await upstream?.close();
    });
    const { step, finish } = useSession(() =>
      openTarnwickSession([...extraArgs, '-p', pipeOption(upstream.socketPath)]),
    );

    step('the handshake is answered by the program without connecting', async (s) => {
      assert.deepEqual(s.received[0], { jsonrpc: '2.0', id: 0, result: expectedInitializeResult });
      assert.equal(upstream.connections.length, 0);
    });

    step('tools/list gives the tools as the server defined them', async (s) => {
      const { tools } = await s.client.listTools(undefined, requestOptions);
      const reference = await openSession(process.execPath, [path.join(serversDir, 'stdio_server.js')]);
      try {
        assert.deepEqual(tools, (await reference.client.listTools()).tools);
      } finally {
        await reference.close();
      }
      assert.deepEqual(
        upstream.connections.map((c) => c.text),
        ['{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}\n'],
      );
    });

    step('tool results reach the client exactly, texts unescaped', async (s) => {
      const tricky = 'It\'s "quoted" <b>bold</b> `code`\nnext \u2713';
      const cases = [
        ['echo', { text: tricky }, text(tricky)],
        ['add', { a: 0.1, b: 0.2 }, { ...text('0.30000000000000004'), structuredContent: { sum: 0.30000000000000004 } }],
        ['fail', {}, { ...text('deliberate failure'), isError: true }],
        ['nope', {}, { ...text('MCP error -32602: Tool nope not found'), isError: true }],
        ['chatty', {}, text('done')],
        ['repeat', { text: 'xyz\u00e9', count: 100000 }, text('xyz\u00e9'.repeat(100000))],
      ];
      for (const [name, args, expected] of cases) {
        assert.deepEqual(await call(s, name, args), expected, `${name} ${JSON.stringify(args)}`);
      }
    });

    step('requests sent together are answered each with its own result', async (s) => {
      const words = Array.from({ length: 8 }, (_, i) => `word ${i}`);
      const results = await Promise.all(words.map((word) => call(s, 'echo', { text: word })));
      assert.deepEqual(results, words.map(text));
    });

    step('every forwarded request had a connection of its own, carrying one line', async () => {
      assert.equal(upstream.connections.length, 1 + 6 + 8);
      for (const { text: sent } of upstream.connections) {
        assert.equal(sent.indexOf('\n'), sent.length - 1, sent);
        assert.equal(JSON.parse(sent).id, 1);
      }
    });

    finish((s) => {
      if (!extraArgs.includes('-v')) return;
      const lines = s.stderr().split('\n');
      for (const line of [
        '[INFO] Handling initialize request',
        '[INFO] Received initialized notification',
        `[INFO] Proxying tools/list request to named pipe: ${pipeOption(upstream.socketPath)}`,
        `[INFO] Proxying tools/call request to named pipe: ${pipeOption(upstream.socketPath)}`,
      ]) {
        assert.ok(lines.includes(line), `stderr has the line ${line}`);
      }
    });
  });
}
