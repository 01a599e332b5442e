#!/usr/bin/env node
'use strict';
// Upstream MCP server for the bridge benchmark. One tool, `echo`, which returns its `text`
// argument, a text of `size` bytes, or with `shape` too a generated result of that shape
// family (shapes.js), or with `file` the bytes of that file as the whole answer. It answers `tools/list` and `tools/call` without any
// handshake, and `initialize`, `ping` and notifications for the bridges that send them.
//
//   node fixture.js --http [--port N] [--socket PATH]   HTTP on 127.0.0.1 (and a Unix socket)
//   node fixture.js --stdio                             JSON-RPC lines on stdin/stdout
//
// HTTP: POST to any path; a path ending in "/events" answers with an event stream, any other
// with a JSON body. Under "/mcp/session" the server keeps sessions, as the MCP SDKs' usual
// pattern does: initialize starts one (its id in the Mcp-Session-Id header), every other
// request without a known session id gets 400, and DELETE ends the session. In --http mode one line {"port":N,"socket":PATH} is printed once listening,
// and the server stops when its standard input ends.
// Unix socket: one request line per connection, answered with one line, then the end.

const net = require('net');
const fs = require('fs');
const { payload } = require('./payload');
const { shapeDocument } = require('./shapes');

const ECHO_TOOL = {
  name: 'echo',
  description: 'Returns its text argument, or a text of size bytes',
  inputSchema: {
    type: 'object',
    properties: { text: { type: 'string' }, size: { type: 'integer', minimum: 0 } },
  },
};

function jsonParts(id, result) {
  return [Buffer.from(JSON.stringify({ jsonrpc: '2.0', id, result }))];
}

function errorParts(id, code, message) {
  return [Buffer.from(JSON.stringify({ jsonrpc: '2.0', id, error: { code, message } }))];
}

// Builds the answer to one JSON-RPC message as a list of buffers (big texts are not copied),
// or null for a notification.
function answer(message) {
  if (message === null || typeof message !== 'object' || Array.isArray(message)) {
    return errorParts(null, -32600, 'Invalid Request');
  }
  const id = message.id === undefined ? null : message.id;
  if (message.id === undefined) return null;
  const params = message.params || {};
  switch (message.method) {
    case 'initialize':
      return jsonParts(id, {
        protocolVersion: typeof params.protocolVersion === 'string' ? params.protocolVersion : '2025-06-18',
        capabilities: { tools: {} },
        serverInfo: { name: 'bench-fixture', version: '1.0.0' },
      });
    case 'ping':
      return jsonParts(id, {});
    case 'tools/list':
      return jsonParts(id, { tools: [ECHO_TOOL] });
    case 'tools/call': {
      const args = params.arguments || {};
      if (params.name !== 'echo') return errorParts(id, -32602, `Unknown tool: ${params.name}`);
      if (typeof args.file === 'string') {
        // A whole answer read from a file, sent as it stands (output comparisons).
        return [fs.readFileSync(args.file)];
      }
      if (typeof args.shape === 'string' && Number.isSafeInteger(args.size)) {
        // A generated result of one shape family, sent as its text stands.
        const head = `{"jsonrpc":"2.0","id":${JSON.stringify(id)},"result":`;
        return [Buffer.from(head), shapeDocument(args.shape, args.size), Buffer.from('}')];
      }
      if (Number.isSafeInteger(args.size) && args.size >= 0) {
        const head = `{"jsonrpc":"2.0","id":${JSON.stringify(id)},"result":{"content":[{"type":"text","text":"`;
        return [Buffer.from(head), payload(args.size), Buffer.from('"}]}}')];
      }
      return jsonParts(id, { content: [{ type: 'text', text: String(args.text ?? '') }] });
    }
    default:
      return errorParts(id, -32601, 'Method not found');
  }
}

function answerText(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    return errorParts(null, -32700, 'Parse error');
  }
  return answer(message);
}

function totalLength(parts) {
  let n = 0;
  for (const p of parts) n += p.length;
  return n;
}

const STATUS_TEXT = { 200: 'OK', 202: 'Accepted', 400: 'Bad Request', 405: 'Method Not Allowed' };

const sessions = new Set();
let sessionCount = 0;

// The answer of the session-keeping server to a POST of `text`.
function sessionAnswer(r, text) {
  if (r.session !== undefined && sessions.has(r.session)) return { status: 200, parts: answerText(text), head: '' };
  let message = null;
  try {
    message = JSON.parse(text);
  } catch {}
  if (r.session === undefined && message && message.method === 'initialize') {
    const id = `bench-session-${++sessionCount}`;
    sessions.add(id);
    return { status: 200, parts: answer(message), head: `Mcp-Session-Id: ${id}\r\n` };
  }
  return { status: 400, parts: errorParts(null, -32000, 'Bad Request: No valid session ID provided'), head: '' };
}

// Writes one HTTP answer: a JSON body, an event stream (chunked, as a streaming server sends
// it) or an empty body. `extraHead`: further header lines, each ending in CRLF.
function writeHttpAnswer(conn, status, parts, events, close, extraHead = '') {
  let head = `HTTP/1.1 ${status} ${STATUS_TEXT[status]}\r\n${extraHead}`;
  if (close) head += 'Connection: close\r\n';
  if (status === 405) head += 'Allow: POST\r\n';
  conn.cork();
  if (parts === null) {
    conn.write(head + 'Content-Length: 0\r\n\r\n');
  } else if (events) {
    const framed = [Buffer.from('event: message\ndata: '), ...parts, Buffer.from('\n\n')];
    conn.write(head + 'Content-Type: text/event-stream\r\nCache-Control: no-cache\r\nTransfer-Encoding: chunked\r\n\r\n');
    conn.write(totalLength(framed).toString(16) + '\r\n');
    for (const p of framed) conn.write(p);
    conn.write('\r\n0\r\n\r\n');
  } else {
    conn.write(head + `Content-Type: application/json\r\nContent-Length: ${totalLength(parts)}\r\n\r\n`);
    for (const p of parts) conn.write(p);
  }
  process.nextTick(() => conn.uncork());
  if (close) conn.end();
}

// A small HTTP/1.1 server on one connection: keep-alive, pipelining, Content-Length and
// chunked request bodies. Node's own server costs several times more per request, and the
// fixture has to stay far cheaper than the bridges it serves.
function serveHttpConnection(conn) {
  let buf = Buffer.alloc(0);
  let request = null; // the head of the request whose body is being read
  conn.setNoDelay(true);
  conn.on('error', () => {});
  conn.on('data', (chunk) => {
    buf = buf.length ? Buffer.concat([buf, chunk]) : chunk;
    for (;;) {
      if (request === null) {
        const end = buf.indexOf('\r\n\r\n');
        if (end === -1) return;
        request = parseHead(buf.toString('latin1', 0, end));
        buf = buf.subarray(end + 4);
        if (request === null) {
          writeHttpAnswer(conn, 400, null, false, true);
          return;
        }
        if (request.expectContinue) conn.write('HTTP/1.1 100 Continue\r\n\r\n');
      }
      const body = request.chunked ? takeChunkedBody(request, buf) : takeBody(request, buf);
      if (body === null) return;
      buf = buf.subarray(request.consumed);
      const r = request;
      request = null;
      const inSession = r.path.startsWith('/mcp/session');
      if (inSession && r.method === 'DELETE') {
        sessions.delete(r.session);
        writeHttpAnswer(conn, 200, null, false, r.close);
      } else if (r.method !== 'POST') {
        writeHttpAnswer(conn, 405, null, false, r.close);
      } else if (inSession) {
        const a = sessionAnswer(r, body.toString('utf8'));
        writeHttpAnswer(conn, a.parts === null ? 202 : a.status, a.parts, false, r.close, a.head);
      } else {
        const parts = answerText(body.toString('utf8'));
        writeHttpAnswer(conn, parts === null ? 202 : 200, parts, r.path.split('?')[0].endsWith('/events'), r.close);
      }
      if (r.close) return;
    }
  });
}

function parseHead(text) {
  const lines = text.split('\r\n');
  const [method, path, version] = lines[0].split(' ');
  if (!method || !path || !version) return null;
  const r = { method, path, length: 0, chunked: false, close: version === 'HTTP/1.0', expectContinue: false, consumed: 0 };
  for (let i = 1; i < lines.length; i++) {
    const colon = lines[i].indexOf(':');
    const name = lines[i].slice(0, colon).trim().toLowerCase();
    const value = lines[i].slice(colon + 1).trim().toLowerCase();
    if (name === 'mcp-session-id') r.session = lines[i].slice(colon + 1).trim();
    else if (name === 'content-length') r.length = Number(value);
    else if (name === 'transfer-encoding') r.chunked = value.includes('chunked');
    else if (name === 'connection') r.close = value.includes('close') || (r.close && !value.includes('keep-alive'));
    else if (name === 'expect') r.expectContinue = value === '100-continue';
  }
  return r;
}

function takeBody(r, buf) {
  if (buf.length < r.length) return null;
  r.consumed = r.length;
  return buf.subarray(0, r.length);
}

// Reads a whole chunked body from the start of buf, or returns null while it is incomplete.
function takeChunkedBody(r, buf) {
  const parts = [];
  let at = 0;
  for (;;) {
    const nl = buf.indexOf('\r\n', at);
    if (nl === -1) return null;
    const size = parseInt(buf.toString('latin1', at, nl), 16);
    at = nl + 2;
    if (size === 0) {
      const end = buf.indexOf('\r\n', at); // no trailers are expected: one empty line
      if (end === -1) return null;
      r.consumed = end + 2;
      return Buffer.concat(parts);
    }
    if (buf.length < at + size + 2) return null;
    parts.push(buf.subarray(at, at + size));
    at += size + 2;
  }
}

// Calls onLine for every complete line that arrives on a readable stream.
function readLines(stream, onLine) {
  let pending = [];
  stream.on('data', (chunk) => {
    let start = 0;
    let nl;
    while ((nl = chunk.indexOf(10, start)) !== -1) {
      pending.push(chunk.subarray(start, nl));
      const line = pending.length === 1 ? pending[0] : Buffer.concat(pending);
      pending = [];
      start = nl + 1;
      onLine(line);
    }
    if (start < chunk.length) pending.push(chunk.subarray(start));
  });
  return () => (pending.length ? Buffer.concat(pending) : null);
}

function writeParts(stream, parts) {
  stream.cork();
  for (const p of parts) stream.write(p);
  stream.write('\n');
  process.nextTick(() => stream.uncork());
}

function serveSocketConnection(conn) {
  let done = false;
  const reply = (line) => {
    if (done) return;
    done = true;
    const parts = answerText(line.toString('utf8')) || [Buffer.from('{}')];
    writeParts(conn, parts);
    conn.end();
  };
  const rest = readLines(conn, reply);
  conn.on('end', () => {
    const line = rest();
    if (line) reply(line);
    else if (!done) conn.end();
  });
  conn.on('error', () => {});
}

function serveStdio() {
  readLines(process.stdin, (line) => {
    const parts = answerText(line.toString('utf8'));
    if (parts !== null) writeParts(process.stdout, parts);
  });
  process.stdin.on('end', () => process.exit(0));
  process.stdout.on('error', () => process.exit(0));
}

function serveHttp(port, socketPath) {
  const server = net.createServer({ noDelay: true }, serveHttpConnection);
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  let unixServer = null;
  const ready = () => process.stdout.write(JSON.stringify({ port: server.address().port, socket: socketPath || null }) + '\n');
  server.listen(port, '127.0.0.1', () => {
    if (!socketPath) return ready();
    try {
      fs.unlinkSync(socketPath);
    } catch {}
    unixServer = net.createServer({ noDelay: true }, serveSocketConnection);
    unixServer.listen({ path: socketPath, backlog: 511 }, ready);
  });
  const stop = () => {
    server.close();
    for (const s of sockets) s.destroy();
    if (unixServer) unixServer.close();
    if (socketPath) {
      try {
        fs.unlinkSync(socketPath);
      } catch {}
    }
    process.exit(0);
  };
  process.stdin.on('end', stop);
  process.stdin.resume();
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

function main(argv) {
  const option = (name) => {
    const i = argv.indexOf(name);
    return i === -1 ? undefined : argv[i + 1];
  };
  if (argv.includes('--stdio')) return serveStdio();
  if (argv.includes('--http')) return serveHttp(Number(option('--port') || 0), option('--socket'));
  process.stderr.write('usage: fixture.js --http [--port N] [--socket PATH] | --stdio\n');
  process.exit(2);
}

if (require.main === module) main(process.argv.slice(2));

module.exports = { answer, answerText };
