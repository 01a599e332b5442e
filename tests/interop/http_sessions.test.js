// The SDK client talks through the program (HTTP mode) to a server in the SDK's documented
// session pattern (one transport per session), once answering plain JSON and once answering
// event streams: the program starts a session when the server refuses a call without one,
// starts it again when the server has forgotten it, and ends it when the client leaves.
import assert from 'node:assert/strict';
import { after, before, describe } from 'node:test';
import { startHttpUpstream } from './lib/http_upstream.js';
import { call, openTarnwickSession, requestOptions, text, useSession } from './lib/session.js';

const INITIALIZE =
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},' +
  '"clientInfo":{"name":"tarnwick","version":"1.0.0"},"protocolVersion":"2025-03-26"}}';
const INITIALIZED = '{"jsonrpc":"2.0","method":"notifications/initialized"}';
// The version the server's initialize result names, as the program asked for it.
const VERSION = '2025-03-26';

// What the server saw of each request: method, JSON-RPC method, session id, answer status.
function seen(requests) {
  return requests.map((r) => [
    r.method,
    r.body ? JSON.parse(r.body).method : null,
    r.headers['mcp-session-id'] ?? null,
    r.response?.status,
  ]);
}

function sessionIdOf(request) {
  const id = request.response.headers['mcp-session-id'];
  assert.match(id ?? '', /^[\x21-\x7e]{1,1024}$/);
  return id;
}

for (const mode of ['json', 'event-stream']) {
  describe(`SDK Streamable HTTP server with sessions (${mode} answers), through the program`, () => {
    let upstream;
    before(async () => {
      upstream = await startHttpUpstream({ json: mode === 'json', stateful: true });
    });
    after(async () => {
      await upstream?.close();
    });
    const { step, finish } = useSession(() => openTarnwickSession(['-v', '-u', upstream.url]));
    const sessionIds = [];

    step('list, call and call again: each tool runs once', async (s) => {
      const { tools } = await s.client.listTools(undefined, requestOptions);
      assert.deepEqual(
        tools.map((tool) => tool.name),
        ['echo', 'add', 'repeat', 'fail', 'chatty'],
      );
      assert.deepEqual(await call(s, 'echo', { text: "it's" }), text(String.raw`it\u0027s`));
      assert.deepEqual(await call(s, 'add', { a: 1, b: 2 }), {
        ...text('3'),
        structuredContent: { sum: 3 },
      });
      assert.deepEqual(upstream.toolRuns, [
        { name: 'echo', args: { text: "it's" } },
        { name: 'add', args: { a: 1, b: 2 } },
      ]);
    });

    step('the server saw one initialize, then the session headers on every request', async () => {
      const [refused, initialize, initialized, ...calls] = upstream.requests;
      assert.equal(initialize.body, INITIALIZE);
      assert.equal(initialized.body, INITIALIZED);
      const id = sessionIdOf(initialize);
      sessionIds.push(id);
      assert.deepEqual(seen(upstream.requests), [
        ['POST', 'tools/list', null, 400],
        ['POST', 'initialize', null, 200],
        ['POST', 'notifications/initialized', id, 202],
        ['POST', 'tools/list', id, 200],
        ['POST', 'tools/call', id, 200],
        ['POST', 'tools/call', id, 200],
      ]);
      assert.equal(refused.headers['mcp-protocol-version'], undefined);
      assert.equal(initialize.headers['mcp-protocol-version'], undefined);
      for (const request of [initialized, ...calls]) {
        assert.equal(request.headers['mcp-protocol-version'], VERSION);
      }
    });

    for (const status of [404, 400]) {
      step(`a server that forgot the session (${status}) gets one new handshake and the call once more`, async (s) => {
        await upstream.forgetSessions(status);
        const from = upstream.requests.length;
        const runs = upstream.toolRuns.length;
        assert.deepEqual(await call(s, 'echo', { text: `after ${status}` }), text(`after ${status}`));
        const requests = upstream.requests.slice(from);
        const id = sessionIdOf(requests[1]);
        assert.deepEqual(seen(requests), [
          ['POST', 'tools/call', sessionIds.at(-1), status],
          ['POST', 'initialize', null, 200],
          ['POST', 'notifications/initialized', id, 202],
          ['POST', 'tools/call', id, 200],
        ]);
        assert.equal(requests[0].body, requests[3].body);
        assert.notEqual(id, sessionIds.at(-1));
        sessionIds.push(id);
        assert.deepEqual(upstream.toolRuns.slice(runs), [
          { name: 'echo', args: { text: `after ${status}` } },
        ]);
      });
    }

    finish((s) => {
      const deletes = upstream.requests.filter((r) => r.method === 'DELETE');
      assert.deepEqual(seen(deletes), [['DELETE', null, sessionIds.at(-1), 200]]);
      assert.equal(upstream.requests.at(-1), deletes[0]);
      assert.equal(deletes[0].headers['mcp-protocol-version'], VERSION);
      assert.equal(upstream.requests.filter((r) => r.body.includes('"initialize"')).length, 3);
      const lines = s.stderr().split('\n');
      assert.deepEqual(
        lines.filter((line) => /session/i.test(line)),
        [
          '[INFO] Upstream requires a session; initializing',
          `[INFO] Upstream session started (protocol ${VERSION})`,
          '[INFO] Upstream session lost; initializing again',
          `[INFO] Upstream session started (protocol ${VERSION})`,
          '[INFO] Upstream session lost; initializing again',
          `[INFO] Upstream session started (protocol ${VERSION})`,
          '[INFO] Ending upstream session',
        ],
      );
      for (const id of sessionIds) assert.ok(!s.stderr().includes(id), 'no session id in the log');
    });
  });
}
