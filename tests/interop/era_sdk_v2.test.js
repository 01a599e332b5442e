// The SDK client talks through the program to servers of the SDK v2 entries: in the mode that
// serves only the 2026-07-28 revision (the first request is refused once, then every request
// carries the per-request metadata) and in the dual-era default (today's requests, unchanged).
// Over HTTP with JSON and event-stream answers, to a child over stdio, and on a Unix socket.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe } from 'node:test';
import { startEraHttpUpstream, startEraPipeUpstream } from './lib/era_upstream.js';
import { words } from './servers/era_tool_server.js';
import { call, openTarnwickSession, requestOptions, serversDir, text, useSession } from './lib/session.js';

const META = {
  'io.modelcontextprotocol/clientCapabilities': {},
  'io.modelcontextprotocol/clientInfo': { name: 'tarnwick', version: '1.0.0' },
  'io.modelcontextprotocol/protocolVersion': '2026-07-28',
};
const LEGACY_LIST = '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}';
const HANDSHAKE = [
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"tarnwick","version":"1.0.0"},"protocolVersion":"2025-03-26"}}',
  '{"jsonrpc":"2.0","method":"notifications/initialized"}',
];
const MODERN_LIST = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: { _meta: META } });
// The body of a modern tools/call, members in the order the program writes them.
const modernCall = (name, args) =>
  JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { _meta: META, arguments: args, name } });
const legacyCall = (name, args) =>
  JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { arguments: sorted(args), name } });
const sorted = (value) =>
  Object.fromEntries(Object.keys(value).sort().map((key) => [key, value[key]]));

// A tool's one text as the client gets it: from a 2026-07-28 server with the members that
// revision adds, passed on as they are.
const SERVER_META = { 'io.modelcontextprotocol/serverInfo': { name: 'era-tools', version: '2.6.0' } };
const textFrom = (modern, value) =>
  modern ? { ...text(value), resultType: 'complete', _meta: SERVER_META } : text(value);

// What the client does in every run, and the tool runs it causes.
const LOCATE_ARGS = { region: 'eu', count: 3, fast: true };
const LOCATE_UNICODE = { region: 'Z\u00fcrich' };
async function useTools(s, modern) {
  const { tools } = await s.client.listTools(undefined, requestOptions);
  assert.deepEqual(tools.map((tool) => tool.name), ['echo', 'locate']);
  assert.equal(tools[1].inputSchema.properties.region['x-mcp-header'], 'Region');
  assert.deepEqual(await call(s, 'echo', { text: 'hi' }), textFrom(modern, 'hi'));
  assert.deepEqual(await call(s, 'locate', LOCATE_ARGS), textFrom(modern, words(LOCATE_ARGS)));
  assert.deepEqual(await call(s, 'locate', LOCATE_UNICODE), textFrom(modern, words(LOCATE_UNICODE)));
}
const TOOL_RUNS = [
  { name: 'echo', args: { text: 'hi' } },
  { name: 'locate', args: LOCATE_ARGS },
  { name: 'locate', args: LOCATE_UNICODE },
];
// The bodies the upstream receives for useTools, after the refused first request when modern.
const modernBodies = [
  MODERN_LIST,
  modernCall('echo', { text: 'hi' }),
  modernCall('locate', sorted(LOCATE_ARGS)),
  modernCall('locate', LOCATE_UNICODE),
];
const legacyBodies = [
  LEGACY_LIST,
  legacyCall('echo', { text: 'hi' }),
  legacyCall('locate', LOCATE_ARGS),
  legacyCall('locate', LOCATE_UNICODE),
];

// The request headers the 2026-07-28 revision defines, as the upstream saw them.
function mcpHeaders(request) {
  return Object.fromEntries(
    Object.entries(request.headers).filter(([name]) => name.startsWith('mcp-')),
  );
}
const modernHeaders = (method, name, params = {}) => ({
  'mcp-protocol-version': '2026-07-28',
  'mcp-method': method,
  ...(name ? { 'mcp-name': name } : {}),
  ...Object.fromEntries(Object.entries(params).map(([k, v]) => [`mcp-param-${k.toLowerCase()}`, v])),
});

for (const responseMode of ['json', 'sse']) {
  describe(`SDK v2 HTTP server, 2026-07-28 only (${responseMode} answers), through the program`, () => {
    let upstream;
    before(async () => {
      upstream = await startEraHttpUpstream({ modernOnly: true, responseMode });
    });
    after(async () => upstream?.close());
    const { step, finish } = useSession(() => openTarnwickSession(['-u', upstream.url]));

    step('one refused request, then every request in the modern form, each tool run once', async (s) => {
      await useTools(s, true);
      const requests = upstream.requests;
      assert.deepEqual(requests.map((r) => r.method), ['POST', 'POST', 'POST', 'POST', 'POST']);
      assert.deepEqual(requests.map((r) => r.body), [LEGACY_LIST, ...modernBodies]);
      assert.equal(requests[0].response.status, 400);
      assert.match(requests[0].response.body, /"code":-32022/);
      assert.deepEqual(requests.map(mcpHeaders), [
        {},
        modernHeaders('tools/list'),
        modernHeaders('tools/call', 'echo'),
        modernHeaders('tools/call', 'locate', { Count: '3', Fast: 'true', Region: 'eu' }),
        modernHeaders('tools/call', 'locate', { Region: '=?base64?WsO8cmljaA==?=' }),
      ]);
      assert.deepEqual(requests.slice(1).map((r) => r.response.status), [200, 200, 200, 200]);
      assert.deepEqual(upstream.toolRuns, TOOL_RUNS);
    });

    finish(() => {
      // No initialize, no session, so no DELETE at the end.
      assert.equal(upstream.requests.length, 5);
    });
  });

  describe(`SDK v2 HTTP server, 2026-07-28 only (${responseMode}), a call before any list`, () => {
    let upstream;
    before(async () => {
      upstream = await startEraHttpUpstream({ modernOnly: true, responseMode });
    });
    after(async () => upstream?.close());
    const { step, finish } = useSession(() => openTarnwickSession(['-u', upstream.url]));

    step('the missing headers are learnt from a tools/list of its own, the tool runs once', async (s) => {
      assert.deepEqual(await call(s, 'locate', { region: 'eu' }), textFrom(true, 'region=eu'));
      const requests = upstream.requests;
      assert.deepEqual(requests.map((r) => [r.body, r.response.status]), [
        [legacyCall('locate', { region: 'eu' }), 400],
        [modernCall('locate', { region: 'eu' }), 400],
        [MODERN_LIST, 200],
        [modernCall('locate', { region: 'eu' }), 200],
      ]);
      assert.match(requests[1].response.body, /"code":-32020/);
      assert.deepEqual(mcpHeaders(requests[3]), modernHeaders('tools/call', 'locate', { Region: 'eu' }));
      assert.deepEqual(upstream.toolRuns, [{ name: 'locate', args: { region: 'eu' } }]);
    });

    finish();
  });

  describe(`SDK v2 HTTP server, dual-era default (${responseMode}), through the program`, () => {
    let upstream;
    before(async () => {
      upstream = await startEraHttpUpstream({ modernOnly: false, responseMode });
    });
    after(async () => upstream?.close());
    const { step, finish } = useSession(() => openTarnwickSession(['-u', upstream.url]));

    step("today's requests, unchanged", async (s) => {
      await useTools(s, false);
      assert.deepEqual(upstream.requests.map((r) => r.body), legacyBodies);
      assert.deepEqual(upstream.requests.map(mcpHeaders), [{}, {}, {}, {}]);
      assert.deepEqual(upstream.toolRuns, TOOL_RUNS);
    });

    finish(() => assert.equal(upstream.requests.length, 4));
  });
}

for (const modernOnly of [true, false]) {
  const mode = modernOnly ? '2026-07-28 only' : 'dual-era default';
  describe(`SDK v2 stdio child server, ${mode}, through the program`, () => {
    let dir;
    let log;
    before(async () => {
      dir = await mkdtemp(path.join(os.tmpdir(), 'tarnwick-era-child-'));
      log = path.join(dir, 'server');
    });
    after(async () => rm(dir, { recursive: true, force: true }));
    const server = path.join(serversDir, 'era_stdio_server.js');
    const { step, finish } = useSession(() =>
      openTarnwickSession(['-c', process.execPath, '-a', `${server} ${modernOnly ? 'reject' : 'serve'} ${log}`]),
    );

    // The child is offered the handshake first: a 2026-07-28-only one refuses it as such a
    // server refuses today's requests, so no request of the run is refused.
    step(modernOnly ? 'the handshake refused, then the modern form only' : "the handshake, then today's lines", async (s) => {
      await useTools(s, modernOnly);
      const lines = (await readFile(`${log}.wire`, 'utf8')).split('\n');
      assert.equal(lines.pop(), '');
      assert.deepEqual(lines, modernOnly ? [HANDSHAKE[0], ...modernBodies] : [...HANDSHAKE, ...legacyBodies]);
      const runs = (await readFile(`${log}.runs`, 'utf8')).trim().split('\n').map((l) => JSON.parse(l));
      assert.deepEqual(runs, TOOL_RUNS);
    });

    finish();
  });

  describe(`SDK v2 server on a Unix socket, ${mode}, through the program`, () => {
    let upstream;
    before(async () => {
      upstream = await startEraPipeUpstream({ modernOnly });
    });
    after(async () => upstream?.close());
    const { step, finish } = useSession(() => openTarnwickSession(['-p', upstream.socketPath]));

    step(modernOnly ? 'one refused connection, then the modern form only' : "today's lines, unchanged", async (s) => {
      await useTools(s, modernOnly);
      const expected = modernOnly ? [LEGACY_LIST, ...modernBodies] : legacyBodies;
      assert.deepEqual(upstream.connections.map((c) => c.text), expected.map((body) => `${body}\n`));
      assert.deepEqual(upstream.toolRuns, TOOL_RUNS);
    });

    finish();
  });
}
