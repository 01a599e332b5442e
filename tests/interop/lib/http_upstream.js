// A loopback MCP server on the SDK's Streamable HTTP server transport. Stateless: each POST
// gets a fresh server and transport, as the SDK documents for stateless servers. Stateful: the
// SDK's documented session pattern, one server and transport per session, created by an
// initialize request without a session id and found by the Mcp-Session-Id header after that.
import { randomUUID } from 'node:crypto';
import http from 'node:http';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { isInitializeRequest } from '@modelcontextprotocol/sdk/types.js';
import { createToolServer } from '../servers/tool_server.js';

// json: answer with plain JSON bodies (true) or with event streams (false). stateful: keep
// sessions. Every request is recorded with its head and body, and with the status and headers
// of the answer; every tool run is recorded in `toolRuns` as { name, args }. forgetSessions(status)
// drops every session, as a restarted server would; a request for an unknown session is then
// answered with `status`: 404 (the protocol's answer) or 400 (the SDK example's answer).
export async function startHttpUpstream({ json, stateful = false }) {
  const requests = [];
  const toolRuns = [];
  const onToolCall = (name, args) => toolRuns.push({ name, args });
  const sessions = stateful ? new Sessions(json, onToolCall) : null;
  const httpServer = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const record = {
      method: req.method,
      url: req.url,
      headers: req.headers,
      body: Buffer.concat(chunks).toString('utf8'),
      response: null,
    };
    requests.push(record);
    recordResponseHead(res, record);
    if (req.url !== '/mcp' || !(req.method === 'POST' || (sessions && req.method === 'DELETE'))) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    let parsedBody;
    if (req.method === 'POST') {
      try {
        parsedBody = JSON.parse(record.body);
      } catch {
        res.writeHead(400, { 'content-type': 'text/plain' }).end('body is not JSON');
        return;
      }
    }
    if (sessions) {
      await sessions.handle(req, res, parsedBody);
      return;
    }
    const server = createToolServer({ onToolCall });
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: undefined,
      enableJsonResponse: json,
    });
    res.on('close', () => {
      void transport.close();
      void server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(req, res, parsedBody);
  });
  await new Promise((resolve) => httpServer.listen(0, '127.0.0.1', resolve));
  const { port } = httpServer.address();
  return {
    url: `http://127.0.0.1:${port}/mcp`,
    requests,
    toolRuns,
    forgetSessions: (status) => sessions.forget(status),
    close: () =>
      new Promise((resolve) => {
        httpServer.closeAllConnections();
        httpServer.close(resolve);
      }).then(() => sessions?.closeAll()),
  };
}

class Sessions {
  constructor(json, onToolCall) {
    this.json = json;
    this.onToolCall = onToolCall;
    this.transports = new Map();
    this.unknownStatus = 400;
  }

  async handle(req, res, body) {
    const sessionId = req.headers['mcp-session-id'];
    let transport = sessionId ? this.transports.get(sessionId) : undefined;
    if (!transport && !sessionId && req.method === 'POST' && isInitializeRequest(body)) {
      transport = await this.open();
    }
    if (!transport) {
      const [code, message] =
        sessionId && this.unknownStatus === 404
          ? [-32001, 'Session not found']
          : [-32000, 'Bad Request: No valid session ID provided'];
      res
        .writeHead(this.unknownStatus, { 'content-type': 'application/json' })
        .end(JSON.stringify({ jsonrpc: '2.0', error: { code, message }, id: null }));
      return;
    }
    await transport.handleRequest(req, res, body);
  }

  async open() {
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: this.json,
      onsessioninitialized: (id) => this.transports.set(id, transport),
    });
    transport.onclose = () => {
      if (transport.sessionId) this.transports.delete(transport.sessionId);
    };
    await createToolServer({ onToolCall: this.onToolCall }).connect(transport);
    return transport;
  }

  forget(status) {
    this.unknownStatus = status;
    const transports = [...this.transports.values()];
    this.transports.clear();
    return Promise.all(transports.map((transport) => transport.close()));
  }

  closeAll() {
    return this.forget(this.unknownStatus);
  }
}

function recordResponseHead(res, record) {
  const writeHead = res.writeHead;
  res.writeHead = function (status, ...rest) {
    const headers = rest.find((arg) => arg && typeof arg === 'object') ?? {};
    record.response = { status, headers: lowerCaseKeys(headers) };
    return writeHead.call(this, status, ...rest);
  };
}

function lowerCaseKeys(headers) {
  if (Array.isArray(headers)) {
    return Object.fromEntries(headers.map(([key, value]) => [String(key).toLowerCase(), value]));
  }
  if (typeof headers.entries === 'function' && !(headers.constructor === Object)) {
    return Object.fromEntries([...headers.entries()].map(([k, v]) => [k.toLowerCase(), v]));
  }
  return Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
}
