// A Unix-socket MCP server: every connection gets its own tool server on the SDK's stdio
// server transport, reading and writing the socket; or is handed to `serve(socket)`.
import { mkdtemp, rm } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { createToolServer } from '../servers/tool_server.js';

function serveToolServer(socket) {
  const server = createToolServer();
  socket.on('close', () => void server.close());
  void server.connect(new StdioServerTransport(socket, socket));
}

export async function startPipeUpstream({ serve = serveToolServer } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'tarnwick-interop-'));
  const socketPath = path.join(dir, 'mcp.sock');
  const connections = [];
  const netServer = net.createServer((socket) => {
    const chunks = [];
    // What the program wrote on this connection.
    connections.push({
      get text() {
        return Buffer.concat(chunks).toString('utf8');
      },
    });
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', () => {});
    serve(socket);
  });
  await new Promise((resolve, reject) => {
    netServer.once('error', reject);
    netServer.listen(socketPath, resolve);
  });
  return {
    socketPath,
    connections,
    async close() {
      await new Promise((resolve) => netServer.close(resolve));
      await rm(dir, { recursive: true, force: true });
    },
  };
}
