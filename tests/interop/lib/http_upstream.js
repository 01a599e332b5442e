// A loopback MCP server on the SDK's Streamable HTTP server transport in stateless mode: each
// POST gets a fresh server and transport, as the SDK documents for stateless servers.
import { randomUUID } from 'node:crypto';
import http from 'node:http';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { createToolServer } from '../servers/tool_server.js';

// json: answer with plain JSON bodies (true) or with event streams (false). stateful: one
// server and transport with session ids for the whole run, which want an initialize request
// first. Every request is recorded with its head and body, and with the status and headers of
// the answer.
export async function startHttpUpstream({ json, stateful = false }) {
  const requests = [];
  const session = stateful ? await connectStatefulServer(json) : null;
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
    if (req.method !== 'POST' || req.url !== '/mcp') {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    let parsedBody;
    try {
      parsedBody = JSON.parse(record.body);
    } catch {
      res.writeHead(400, { 'content-type': 'text/plain' }).end('body is not JSON');
      return;
    }
    if (session) {
      await session.handleRequest(req, res, parsedBody);
      return;
    }
    const server = createToolServer();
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
    close: () =>
      new Promise((resolve) => {
        httpServer.closeAllConnections();
        httpServer.close(resolve);
      }).then(() => session?.close()),
  };
}

async function connectStatefulServer(json) {
  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: () => randomUUID(),
    enableJsonResponse: json,
  });
  await createToolServer().connect(transport);
  return transport;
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
