// The SDK client talks through the program (STDIO mode) to the reference "everything" server.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe } from 'node:test';
import {
  call,
  everythingEntry,
  expectedInitializeResult,
  openSession,
  openTarnwickSession,
  requestOptions,
  text,
  useSession,
} from './lib/session.js';

// Started from its own directory by a relative path, so white space in the checkout path
// cannot split the program's argument text.
const entryDir = path.dirname(everythingEntry);
const throughTarnwick = () =>
  openTarnwickSession(['-c', process.execPath, '-a', `${path.basename(everythingEntry)} stdio`], {
    cwd: entryDir,
  });
const direct = () => openSession(process.execPath, [everythingEntry, 'stdio']);


// The tools it registers at start; one more it adds only once a client has initialized it,
// which the program does before the first forwarded request.
const startupTools = [
  'echo',
  'get-annotated-message',
  'get-env',
  'get-resource-links',
  'get-resource-reference',
  'get-structured-content',
  'get-sum',
  'get-tiny-image',
  'gzip-file-as-resource',
  'toggle-simulated-logging',
  'toggle-subscriber-updates',
  'trigger-long-running-operation',
];
const afterHandshakeTools = ['simulate-research-query'];

describe('server-everything over stdio, through the program', () => {
  const { step, finish } = useSession(throughTarnwick);
  let reference;

  step('the handshake is answered by the program itself', async (s) => {
    assert.deepEqual(s.received[0], { jsonrpc: '2.0', id: 0, result: expectedInitializeResult });
    reference = await direct();
  });

  step('tools/list gives the same tools as the server lists directly, as it defined them', async (s) => {
    const { tools } = await s.client.listTools(undefined, requestOptions);
    assert.deepEqual(tools.map((tool) => tool.name), [...startupTools, ...afterHandshakeTools]);
    const echo = tools[0];
    assert.equal(echo.description, 'Echoes back the input string');
    assert.deepEqual(echo.inputSchema, {
      type: 'object',
      properties: { message: { type: 'string', description: 'Message to echo' } },
      required: ['message'],
      $schema: 'http://json-schema.org/draft-07/schema#',
    });
    const referenceTools = (await reference.client.listTools()).tools;
    assert.deepEqual(tools.map((tool) => tool.name), referenceTools.map((tool) => tool.name));
    for (const tool of tools) {
      assert.deepEqual(tool, referenceTools.find((r) => r.name === tool.name), tool.name);
    }
  });

  step('echo and get-sum results reach the client exactly', async (s) => {
    const cases = [
      ['echo', { message: 'hello' }, text('Echo: hello')],
      ['echo', { message: 'It\'s <b>"x"</b>\n`y` \u2713' }, text('Echo: It\'s <b>"x"</b>\n`y` \u2713')],
      ['get-sum', { a: 2, b: 3 }, text('The sum of 2 and 3 is 5.')],
      ['get-sum', { a: 0.1, b: 0.2 }, text('The sum of 0.1 and 0.2 is 0.30000000000000004.')],
      ['get-sum', { a: -1.5, b: 1e21 }, text('The sum of -1.5 and 1e+21 is 1e+21.')],
      ['nope', {}, { ...text('MCP error -32602: Tool nope not found'), isError: true }],
    ];
    for (const [name, args, expected] of cases) {
      assert.deepEqual(await call(s, name, args), expected, `${name} ${JSON.stringify(args)}`);
    }
  });

  step('image, annotated and structured results match a direct connection', async (s) => {
    const cases = [
      ['get-tiny-image', {}],
      ['get-annotated-message', { messageType: 'error', includeImage: true }],
      ['get-structured-content', { location: 'Chicago' }],
    ];
    for (const [name, args] of cases) {
      const result = await call(s, name, args);
      assert.deepEqual(result, await call(reference, name, args), name);
    }
  });

  step('progress notifications before a result are not taken for the answer', async (s) => {
    const progress = [];
    const options = { ...requestOptions, onprogress: (p) => progress.push(p) };
    const result = await call(s, 'trigger-long-running-operation', { duration: 0.3, steps: 3 }, options);
    assert.deepEqual(result, text('Long running operation completed. Duration: 0.3 seconds, Steps: 3.'));
    assert.deepEqual(progress, [], 'the program passes no notification on to the client');
    assert.deepEqual(await call(s, 'echo', { message: 'after' }), text('Echo: after'));
  });

  step('a request the client cancels leaves later requests answered in step', async (s) => {
    const controller = new AbortController();
    const options = { ...requestOptions, signal: controller.signal };
    const pending = call(s, 'trigger-long-running-operation', { duration: 2, steps: 2 }, options);
    setTimeout(() => controller.abort('changed my mind'), 200);
    await assert.rejects(pending, /changed my mind/);
    assert.deepEqual(await call(s, 'echo', { message: 'after the cancel' }), text('Echo: after the cancel'));
    // The cancelled call gets no answer: its late reply from the server is dropped, so the
    // client has nothing to report.
    const reported = s.errors.splice(0).map((error) => error.message);
    assert.deepEqual(reported, []);
  });

  step('closing the direct reference session', async () => {
    await reference?.close();
  });

  // The server announces itself on its standard error, which the program passes on.
  finish((s) => assert.match(s.stderr(), /^Starting default \(STDIO\) server\.\.\.$/m));
});
