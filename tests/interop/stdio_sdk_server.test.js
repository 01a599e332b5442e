// The SDK client talks through the program (STDIO mode) to servers built on the SDK.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe } from 'node:test';
import {
  call,
  expectedInitializeResult,
  lastResponse,
  openSession,
  openTarnwickSession,
  requestOptions,
  serversDir,
  text,
  useSession,
} from './lib/session.js';

// The server script is named relative to the working directory, so a checkout path with
// white space in it cannot split the program's argument text.
const throughTarnwick = (script) => () =>
  openTarnwickSession(['-c', process.execPath, '-a', script], { cwd: serversDir });
const direct = (script) => () => openSession(process.execPath, [path.join(serversDir, script)]);


describe('SDK McpServer over stdio, through the program', () => {
  const { step, finish } = useSession(throughTarnwick('stdio_server.js'));

  step('the handshake is answered by the program itself', async (s) => {
    assert.deepEqual(s.received[0], { jsonrpc: '2.0', id: 0, result: expectedInitializeResult });
    assert.deepEqual(s.client.getServerVersion(), { name: 'tarnwick', version: '1.0.0' });
    assert.deepEqual(s.client.getServerCapabilities(), expectedInitializeResult.capabilities);
    assert.equal(s.client.getInstructions(), undefined);
  });

  step('tools/list gives the tools as the server defined them', async (s) => {
    const { tools } = await s.client.listTools(undefined, requestOptions);
    assert.deepEqual(
      tools.map((tool) => tool.name),
      ['echo', 'add', 'repeat', 'fail', 'chatty'],
    );
    const echo = tools[0];
    assert.equal(echo.description, 'Returns its text unchanged');
    assert.deepEqual(echo.inputSchema, {
      $schema: 'http://json-schema.org/draft-07/schema#',
      type: 'object',
      properties: { text: { type: 'string', description: 'Text to return' } },
      required: ['text'],
    });
    assert.deepEqual(tools[1].outputSchema, {
      $schema: 'http://json-schema.org/draft-07/schema#',
      type: 'object',
      properties: { sum: { type: 'number' } },
      required: ['sum'],
      additionalProperties: false,
    });
    assert.equal(tools[2].inputSchema.properties.count.maximum, Number.MAX_SAFE_INTEGER);

    const reference = await direct('stdio_server.js')();
    try {
      assert.deepEqual(tools, (await reference.client.listTools()).tools);
    } finally {
      await reference.close();
    }
  });

  step('tool results reach the client exactly, texts unescaped', async (s) => {
    const cases = [
      ['echo', { text: 'hello' }, text('hello')],
      ['echo', { text: '' }, text('')],
      ['echo', { text: 'It\'s "quoted" <b>bold</b> `code`\r\nnext \\u0027 line' }, text('It\'s "quoted" <b>bold</b> `code`\r\nnext \\u0027 line')],
      ['echo', { text: 'h\u00e9llo \u2713 \u{1F600} \u0000\u001f' }, text('h\u00e9llo \u2713 \u{1F600} \u0000\u001f')],
      ['add', { a: 2, b: 3 }, { ...text('5'), structuredContent: { sum: 5 } }],
      ['add', { a: 0.1, b: 0.2 }, { ...text('0.30000000000000004'), structuredContent: { sum: 0.30000000000000004 } }],
      ['add', { a: -7, b: 2 }, { ...text('-5'), structuredContent: { sum: -5 } }],
      ['add', { a: 2 ** 53, b: 0 }, { ...text('9007199254740992'), structuredContent: { sum: 2 ** 53 } }],
      ['add', { a: 1e21, b: 1e21 }, { ...text('2e+21'), structuredContent: { sum: 2e21 } }],
      ['add', { a: 5e-324, b: 0 }, { ...text('5e-324'), structuredContent: { sum: 5e-324 } }],
      ['fail', {}, { ...text('deliberate failure'), isError: true }],
      ['nope', {}, { ...text('MCP error -32602: Tool nope not found'), isError: true }],
    ];
    for (const [name, args, expected] of cases) {
      assert.deepEqual(await call(s, name, args), expected, `${name} ${JSON.stringify(args)}`);
    }
  });

  step('invalid arguments give the same tool error as a direct connection', async (s) => {
    const result = await call(s, 'add', { a: 'x', b: 1 });
    assert.equal(result.isError, true);
    const reference = await direct('stdio_server.js')();
    try {
      assert.deepEqual(result, await call(reference, 'add', { a: 'x', b: 1 }));
    } finally {
      await reference.close();
    }
  });

  step('a log notification sent before the result is not taken for the answer', async (s) => {
    assert.deepEqual(await call(s, 'chatty', {}), text('done'));
    assert.deepEqual(await call(s, 'echo', { text: 'next' }), text('next'));
    assert.ok(
      s.received.every((m) => !('method' in m)),
      'the program sends the client no notification or request of its own',
    );
  });

  step('long texts travel whole both ways', async (s) => {
    const long = 'ab\u2713 '.repeat(100000);
    assert.deepEqual(await call(s, 'echo', { text: long }), text(long));
    assert.deepEqual(await call(s, 'repeat', { text: 'xyz\u00e9', count: 150000 }), text('xyz\u00e9'.repeat(150000)));
  });

  step('requests sent together are answered each with its own result', async (s) => {
    const words = Array.from({ length: 12 }, (_, i) => `word ${i}`);
    const results = await Promise.all(words.map((word) => call(s, 'echo', { text: word })));
    assert.deepEqual(results, words.map(text));
  });

  step('ping and logging/setLevel are answered with an empty result', async (s) => {
    assert.deepEqual(await s.client.ping(requestOptions), {});
    assert.deepEqual(lastResponse(s).result, {});
    assert.deepEqual(await s.client.setLoggingLevel('debug', requestOptions), {});
    assert.deepEqual(lastResponse(s).result, {});
  });

  step('methods the program does not serve fail with method not found', async (s) => {
    const cases = [
      ['prompts/list', () => s.client.listPrompts(undefined, requestOptions)],
      ['resources/list', () => s.client.listResources(undefined, requestOptions)],
    ];
    for (const [method, send] of cases) {
      await assert.rejects(send(), { code: -32601 }, method);
      assert.deepEqual(lastResponse(s).error, { code: -32601, message: `Method not found: ${method}` });
    }
    assert.deepEqual(await call(s, 'echo', { text: 'still there' }), text('still there'));
  });

  // The program answers in order, so once the next call is answered any answer to the
  // notifications would have arrived before it.
  step('cancellation and progress notifications are not answered, and the client logs no error', async (s) => {
    assert.deepEqual(await call(s, 'echo', { text: 'first' }), text('first'));
    const lastId = lastResponse(s).id;
    const before = s.received.length;
    await s.client.notification({
      method: 'notifications/cancelled',
      params: { requestId: lastId, reason: 'AbortError: This operation was aborted' },
    });
    await s.client.notification({
      method: 'notifications/progress',
      params: { progressToken: 'p', progress: 1 },
    });
    assert.deepEqual(await call(s, 'echo', { text: 'second' }), text('second'));
    assert.deepEqual(s.received.slice(before), [
      { jsonrpc: '2.0', id: lastId + 1, result: text('second') },
    ]);
    assert.deepEqual(s.errors, []);
  });

  finish();
});

describe('SDK low-level Server answering with a JSON-RPC error, through the program', () => {
  const { step, finish } = useSession(throughTarnwick('error_stdio_server.js'));

  step('an upstream error response reaches the client as an error with code, message and data', async (s) => {
    await assert.rejects(call(s, 'nope', {}), (error) => {
      assert.equal(error.code, -32602);
      assert.deepEqual(error.data, { tool: 'nope' });
      return true;
    });
    const response = lastResponse(s);
    assert.deepEqual(response.error, {
      code: -32602,
      message: 'MCP error -32602: Unknown tool: nope',
      data: { tool: 'nope' },
    });
    assert.equal('result' in response, false);

    const reference = await direct('error_stdio_server.js')();
    try {
      await assert.rejects(call(reference, 'nope', {}));
      assert.deepEqual(lastResponse(reference).error, response.error);
    } finally {
      await reference.close();
    }
  });

  step('the next call after an error is answered normally', async (s) => {
    assert.deepEqual(await call(s, 'ping', {}), text('pong'));
  });

  step('once the server has exited, every call fails with an internal error', async (s) => {
    await assert.rejects(call(s, 'exit', {}), { code: -32603 });
    assert.deepEqual(lastResponse(s).error, {
      code: -32603,
      message: 'Internal error: Failed to parse JSON response: ',
    });
    for (let i = 0; i < 2; i++) {
      await assert.rejects(call(s, 'ping', {}), { code: -32603 });
      assert.match(lastResponse(s).error.message, /^Internal error: ./);
    }
  });

  finish();
});
