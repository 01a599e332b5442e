// Loopback servers of the SDK v2 entries, in the mode that serves only the 2026-07-28 revision
// (legacy: 'reject') or in the dual-era default: the HTTP handler (JSON or event-stream
// answers) and the stdio entry on a Unix socket, one connection each. Every request, and every
// tool run as { name, args }, is recorded.
import http from 'node:http';
import { createMcpHandler } from '@modelcontextprotocol/server';
import { StdioServerTransport, serveStdio } from '@modelcontextprotocol/server/stdio';
import { eraToolServerFactory } from '../servers/era_tool_server.js';
import { startPipeUpstream } from './pipe_upstream.js';

// modernOnly: serve 2026-07-28 only. responseMode: 'json' or 'sse'.
export async function startEraHttpUpstream({ modernOnly, responseMode }) {
  const requests = [];
  const toolRuns = [];
  const factory = eraToolServerFactory({ onToolCall: (name, args) => toolRuns.push({ name, args }) });
  const handler = createMcpHandler(factory, {
    legacy: modernOnly ? 'reject' : 'stateless',
    responseMode,
    onerror: () => {},
    logger: { debug() {}, info() {}, warn() {}, error() {} },
  });
  const httpServer = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const record = { method: req.method, url: req.url, headers: req.headers, body: body.toString('utf8') };
    requests.push(record);
    const hasBody = req.method !== 'GET' && req.method !== 'HEAD';
    const answer = await handler.fetch(
      new Request(`http://127.0.0.1${req.url}`, {
        method: req.method,
        headers: req.headers,
        body: hasBody ? body : undefined,
      }),
    );
    const answerBody = Buffer.from(await answer.arrayBuffer());
    record.response = { status: answer.status, body: answerBody.toString('utf8') };
    res.writeHead(answer.status, Object.fromEntries(answer.headers)).end(answerBody);
  });
  await new Promise((resolve) => httpServer.listen(0, '127.0.0.1', resolve));
  const { port } = httpServer.address();
  return {
    url: `http://127.0.0.1:${port}/mcp`,
    requests,
    toolRuns,
    close: () =>
      new Promise((resolve) => {
        httpServer.closeAllConnections();
        httpServer.close(resolve);
      }).then(() => handler.close()),
  };
}

export async function startEraPipeUpstream({ modernOnly }) {
  const toolRuns = [];
  const factory = eraToolServerFactory({ onToolCall: (name, args) => toolRuns.push({ name, args }) });
  const upstream = await startPipeUpstream({
    serve(socket) {
      const served = serveStdio(factory, {
        legacy: modernOnly ? 'reject' : 'serve',
        transport: new StdioServerTransport(socket, socket),
        onerror: () => {},
      });
      socket.on('close', () => void served.close());
    },
  });
  return { ...upstream, toolRuns };
}
