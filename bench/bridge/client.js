#!/usr/bin/env node
'use strict';
// Load client of the bridge benchmark. It runs one session against one peer and prints one
// JSON line with the figures:
//
//   --peer stdio --spawn '["cmd","arg",...]'  a bridge (or the fixture itself) as a child on stdio
//   --peer http --url URL                     straight to the fixture over one keep-alive connection
//   --peer pipe --socket PATH                 straight to the fixture's Unix socket, one per request
//
// Session: initialize, notifications/initialized, tools/list, a warm-up, then --small sequential
// small tools/call requests, --big calls returning --big-size bytes, --endurance more small
// calls. Every answer is checked: the right id, no error, and the text byte for byte.
// Memory figures are those of the child's process tree (the stdio fixture left out), read from
// /proc while the child's standard input is still open.

const { spawn } = require('child_process');
const net = require('net');
const fs = require('fs');
const { payload, smallText } = require('./payload');
const { shapeDocument } = require('./shapes');
const { isDeepStrictEqual } = require('util');

const now = () => Number(process.hrtime.bigint()) / 1e6; // milliseconds
const REQUEST_TIMEOUT_MS = 120000;

// ---------------------------------------------------------------- process tree memory

function descendants(pid) {
  const out = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const t of tasks) {
    let text = '';
    try {
      text = fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8');
    } catch {}
    for (const c of text.split(' ').filter(Boolean).map(Number)) out.push(c, ...descendants(c));
  }
  return out;
}

function statusKiB(pid, field) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// CPU time (user + system, all threads) in milliseconds; the kernel counts in 1/100 s.
function cpuMs(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * 10;
  } catch {
    return 0;
  }
}

function isUpstreamFixture(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('fixture.js');
  } catch {
    return false;
  }
}

// Sum of a status field over the process and its descendants, the upstream fixture excluded.
function treeKiB(pid, field) {
  let sum = statusKiB(pid, field);
  for (const p of descendants(pid)) if (!isUpstreamFixture(p)) sum += statusKiB(p, field);
  return sum;
}

function treeCpuMs(pid) {
  let sum = cpuMs(pid);
  for (const p of descendants(pid)) if (!isUpstreamFixture(p)) sum += cpuMs(p);
  return sum;
}

// ---------------------------------------------------------------- peers

// Splits a byte stream into lines and hands them to whoever waits.
class LineQueue {
  constructor() {
    this.pending = [];
    this.lines = [];
    this.waiter = null;
    this.ended = false;
  }
  push(chunk) {
    let start = 0;
    let nl;
    while ((nl = chunk.indexOf(10, start)) !== -1) {
      this.pending.push(chunk.subarray(start, nl));
      this.deliver(this.pending.length === 1 ? this.pending[0] : Buffer.concat(this.pending));
      this.pending = [];
      start = nl + 1;
    }
    if (start < chunk.length) this.pending.push(chunk.subarray(start));
  }
  end() {
    this.ended = true;
    if (this.waiter) this.waiter.reject(new Error('the peer closed its output'));
    this.waiter = null;
  }
  deliver(line) {
    if (this.waiter) {
      const w = this.waiter;
      this.waiter = null;
      w.resolve(line);
    } else this.lines.push(line);
  }
  next() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    if (this.ended) return Promise.reject(new Error('the peer closed its output'));
    return new Promise((resolve, reject) => (this.waiter = { resolve, reject }));
  }
}

function withTimeout(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer to ${what} within ${REQUEST_TIMEOUT_MS / 1000} s`)), REQUEST_TIMEOUT_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// A child process spoken to with one JSON message per line.
class StdioPeer {
  constructor(argv, logPath, home) {
    this.argv = argv;
    this.logPath = logPath;
    this.home = home;
  }
  start() {
    const env = { ...process.env };
    // Nothing may leave the machine: no proxy, and loopback only.
    for (const k of ['HTTP_PROXY', 'http_proxy', 'HTTPS_PROXY', 'https_proxy', 'ALL_PROXY', 'all_proxy']) delete env[k];
    env.NO_PROXY = env.no_proxy = '*';
    if (this.home) env.HOME = this.home;
    const log = this.logPath ? fs.openSync(this.logPath, 'a') : 'ignore';
    this.child = spawn(this.argv[0], this.argv.slice(1), { stdio: ['pipe', 'pipe', log], env });
    if (typeof log === 'number') fs.closeSync(log);
    this.pid = this.child.pid;
    this.queue = new LineQueue();
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.on('error', (e) => {
      this.spawnError = e;
      this.queue.end();
    });
    this.child.stdout.on('data', (c) => this.queue.push(c));
    this.child.stdout.on('end', () => this.queue.end());
    this.child.stdin.on('error', () => {});
  }
  notify(text) {
    this.child.stdin.write(text + '\n');
    return Promise.resolve();
  }
  async roundTrip(text) {
    this.child.stdin.write(text + '\n');
    for (;;) {
      const line = await this.queue.next();
      // Skip what the bridge sends on its own (notifications, requests, stray lines). The
      // benchmark's texts hold no double quote, so an answer never contains "method".
      if (line.length < 65536 && line.indexOf('"method"') !== -1 && !looksLikeResponse(line)) continue;
      return line;
    }
  }
  async close() {
    this.child.stdin.end();
    const gone = await Promise.race([this.exited, new Promise((r) => setTimeout(() => r(null), 3000))]);
    if (gone === null) {
      this.child.kill('SIGKILL');
      await this.exited;
      return 'killed';
    }
    return 'exited';
  }
  kill() {
    if (this.child && this.child.exitCode === null) this.child.kill('SIGKILL');
  }
}

function looksLikeResponse(line) {
  try {
    const m = JSON.parse(line.toString('utf8'));
    return m !== null && typeof m === 'object' && ('result' in m || 'error' in m);
  } catch {
    return false;
  }
}

// A minimal HTTP/1.1 client over one keep-alive connection: Content-Length and chunked bodies.
class HttpPeer {
  constructor(url) {
    const u = new URL(url);
    if (u.hostname !== '127.0.0.1' && u.hostname !== 'localhost') throw new Error('loopback URLs only');
    this.port = Number(u.port);
    this.path = u.pathname + u.search;
    this.head = `POST ${this.path} HTTP/1.1\r\nHost: 127.0.0.1:${this.port}\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\nContent-Length: `;
  }
  start() {}
  connect() {
    return new Promise((resolve, reject) => {
      const s = net.connect({ host: '127.0.0.1', port: this.port, noDelay: true }, () => resolve(s));
      s.once('error', reject);
    }).then((s) => {
      this.socket = s;
      this.parser = null;
      s.on('data', (c) => this.parser && this.parser.push(c));
      s.on('close', () => {
        this.socket = null;
        if (this.parser) this.parser.fail(new Error('connection closed'));
      });
      s.on('error', () => {});
    });
  }
  async exchange(text) {
    if (!this.socket) await this.connect();
    const done = new Promise((resolve, reject) => (this.parser = new HttpResponseParser(resolve, reject)));
    this.socket.write(this.head + Buffer.byteLength(text) + '\r\n\r\n' + text);
    const res = await done;
    this.parser = null;
    if (res.close) this.socket.destroy();
    // A server that keeps sessions names one in its answer to initialize: every later request
    // carries it, as MCP clients do.
    if (res.sessionId && !this.head.includes('Mcp-Session-Id')) {
      this.head = this.head.replace('Content-Length: ', `Mcp-Session-Id: ${res.sessionId}\r\nMCP-Protocol-Version: 2025-06-18\r\nContent-Length: `);
    }
    return res;
  }
  async notify(text) {
    const res = await this.exchange(text);
    if (res.status !== 202 && res.status !== 200) throw new Error(`notification answered with status ${res.status}`);
  }
  async roundTrip(text) {
    const res = await this.exchange(text);
    if (res.status !== 200) throw new Error(`HTTP status ${res.status}`);
    if (!/^text\/event-stream/i.test(res.contentType)) return res.body;
    // The first "data:" line of the stream carries the answer.
    const at = res.body.indexOf('data:');
    if (at === -1) throw new Error('event stream without data');
    let start = at + 5;
    if (res.body[start] === 0x20) start++;
    let end = res.body.indexOf(10, start);
    if (end === -1) end = res.body.length;
    if (end > start && res.body[end - 1] === 13) end--;
    return res.body.subarray(start, end);
  }
  close() {
    if (this.socket) this.socket.destroy();
    return Promise.resolve('closed');
  }
  kill() {
    this.close();
  }
}

class HttpResponseParser {
  constructor(resolve, reject) {
    this.resolve = resolve;
    this.reject = reject;
    this.headBuf = null;
    this.head = null;
    this.parts = [];
    this.received = 0;
    this.chunkLeft = 0;
    this.state = 'head';
  }
  fail(e) {
    if (this.state !== 'done') this.reject(e);
    this.state = 'done';
  }
  push(chunk) {
    if (this.state === 'head') {
      this.headBuf = this.headBuf ? Buffer.concat([this.headBuf, chunk]) : chunk;
      const end = this.headBuf.indexOf('\r\n\r\n');
      if (end === -1) return;
      const lines = this.headBuf.toString('latin1', 0, end).split('\r\n');
      const headers = {};
      for (const l of lines.slice(1)) {
        const c = l.indexOf(':');
        headers[l.slice(0, c).trim().toLowerCase()] = l.slice(c + 1).trim();
      }
      this.head = { status: Number(lines[0].split(' ')[1]), headers };
      chunk = this.headBuf.subarray(end + 4);
      this.headBuf = null;
      if (/chunked/i.test(headers['transfer-encoding'] || '')) {
        this.state = 'size';
        this.sizeLine = '';
      } else {
        this.state = 'length';
        this.length = Number(headers['content-length'] || 0);
      }
    }
    if (this.state === 'length') {
      this.parts.push(chunk);
      this.received += chunk.length;
      if (this.received >= this.length) this.finish();
      return;
    }
    this.pushChunked(chunk);
  }
  pushChunked(chunk) {
    let i = 0;
    while (i < chunk.length && this.state !== 'done') {
      if (this.state === 'size') {
        const nl = chunk.indexOf(10, i);
        if (nl === -1) {
          this.sizeLine += chunk.toString('latin1', i);
          return;
        }
        this.sizeLine += chunk.toString('latin1', i, nl);
        i = nl + 1;
        this.chunkLeft = parseInt(this.sizeLine, 16);
        this.sizeLine = '';
        this.state = this.chunkLeft === 0 ? 'trailer' : 'data';
      } else if (this.state === 'data') {
        const take = Math.min(this.chunkLeft, chunk.length - i);
        this.parts.push(chunk.subarray(i, i + take));
        this.chunkLeft -= take;
        i += take;
        if (this.chunkLeft === 0) this.state = 'crlf';
      } else if (this.state === 'crlf') {
        const nl = chunk.indexOf(10, i);
        if (nl === -1) return;
        i = nl + 1;
        this.state = 'size';
      } else if (this.state === 'trailer') {
        // An empty line ends the trailer section; this server sends no trailers.
        const nl = chunk.indexOf(10, i);
        if (nl === -1) return;
        this.finish();
      }
    }
  }
  finish() {
    this.state = 'done';
    const h = this.head.headers;
    this.resolve({
      status: this.head.status,
      contentType: h['content-type'] || '',
      close: /close/i.test(h.connection || ''),
      sessionId: h['mcp-session-id'],
      body: this.parts.length === 1 ? this.parts[0] : Buffer.concat(this.parts),
    });
  }
}

// The fixture's Unix socket: one connection per request, one line each way.
class PipePeer {
  constructor(socketPath) {
    this.socketPath = socketPath;
  }
  start() {}
  roundTrip(text) {
    return new Promise((resolve, reject) => {
      const parts = [];
      let settled = false;
      const s = net.connect(this.socketPath, () => s.write(text + '\n'));
      const settle = (line) => {
        if (settled) return;
        settled = true;
        s.destroy();
        resolve(line);
      };
      s.on('data', (c) => {
        const nl = c.indexOf(10);
        if (nl === -1) return parts.push(c);
        parts.push(c.subarray(0, nl));
        settle(parts.length === 1 ? parts[0] : Buffer.concat(parts));
      });
      s.on('end', () => settle(Buffer.concat(parts)));
      s.on('error', (e) => {
        if (!settled) reject(e);
        settled = true;
      });
    });
  }
  notify() {
    return Promise.resolve(); // a notification has nothing to carry over a socket
  }
  close() {
    return Promise.resolve('closed');
  }
  kill() {}
}

// ---------------------------------------------------------------- checks

const TEXT_KEY = Buffer.from('"text":"');

function describe(line) {
  const s = line.toString('utf8');
  return s.length > 300 ? s.slice(0, 300) + '...' : s;
}

function checkAnswer(message, id, text, line) {
  if (message === null || typeof message !== 'object') throw new Error(`not a JSON object: ${describe(line)}`);
  if (message.id !== id) throw new Error(`answer with id ${JSON.stringify(message.id)} to request ${id}: ${describe(line)}`);
  if (message.error !== undefined) throw new Error(`error answer: ${JSON.stringify(message.error).slice(0, 300)}`);
  const content = message.result && message.result.content;
  if (!Array.isArray(content) || !content[0] || content[0].text !== text) {
    throw new Error(`wrong result text: ${describe(line)}`);
  }
}

// Checks a tool-call answer carrying `expected` (a string or, for big texts, a Buffer).
// Big texts are compared in place; the rest of the message is still read as JSON.
function checkCall(line, id, expected) {
  if (Buffer.isBuffer(expected)) {
    const at = line.indexOf(TEXT_KEY);
    const start = at + TEXT_KEY.length;
    const end = start + expected.length;
    if (at !== -1 && end < line.length && line[end] === 0x22 && line.compare(expected, 0, expected.length, start, end) === 0) {
      const rest = line.toString('utf8', 0, start) + line.toString('utf8', end);
      return checkAnswer(JSON.parse(rest), id, '', line);
    }
    expected = expected.toString('latin1');
  }
  let message;
  try {
    message = JSON.parse(line.toString('utf8'));
  } catch (e) {
    throw new Error(`unreadable answer (${e.message}): ${describe(line)}`);
  }
  checkAnswer(message, id, expected, line);
}

// Checks answers carrying a generated result of one shape family. A bridge may lay the result
// out otherwise (key order, white space, escapes, number forms), so the first answer is
// checked by value against the document, and every later one byte for byte against the first
// (its result is what this bridge writes for this document).
// With `escapeTexts` (Tarnwick over HTTP) the content items' texts are expected as that
// transport delivers them: quotes, apostrophes, grave accents, angle brackets and line feeds
// spelled out as escape sequences.
function shapeChecker(document, escapeTexts) {
  const RESULT_KEY = Buffer.from('"result":');
  const SPELLED = { "'": '\\u0027', '`': '\\u0060', '"': '\\u0022', '<': '\\u003C', '>': '\\u003E', '\n': '\\n' };
  const expected = () => {
    const value = JSON.parse(document.toString('utf8'));
    if (escapeTexts && Array.isArray(value.content)) {
      for (const item of value.content) if (item && typeof item.text === 'string') item.text = item.text.replace(/['`"<>\n]/g, (c) => SPELLED[c]);
    }
    return value;
  };
  let first = null;
  return (line, id) => {
    const at = line.indexOf(RESULT_KEY);
    let end = line.length;
    while (end > 0 && (line[end - 1] === 0x0a || line[end - 1] === 0x0d || line[end - 1] === 0x20)) end--;
    if (at === -1 || line[end - 1] !== 0x7d) throw new Error(`no result: ${describe(line)}`);
    const result = line.subarray(at + RESULT_KEY.length, end - 1);
    if (first === null) {
      const message = JSON.parse(line.toString('utf8'));
      if (message.id !== id || message.error !== undefined) throw new Error(`unexpected answer: ${describe(line)}`);
      if (!isDeepStrictEqual(message.result, expected())) throw new Error(`wrong result: ${describe(line)}`);
      first = Buffer.from(result);
      return;
    }
    const head = JSON.parse(line.toString('utf8', 0, at) + '"result":0}');
    if (head.id !== id || !result.equals(first)) throw new Error(`answer ${id} differs from the first: ${describe(line)}`);
  };
}

function parseAnswer(line, id) {
  let message;
  try {
    message = JSON.parse(line.toString('utf8'));
  } catch (e) {
    throw new Error(`unreadable answer (${e.message}): ${describe(line)}`);
  }
  if (message.id !== id || message.result === undefined) throw new Error(`unexpected answer: ${describe(line)}`);
  return message.result;
}

// ---------------------------------------------------------------- session

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function session(peer, o) {
  const out = {};
  let id = 0;
  const call = async (args, expected) => {
    id += 1;
    const text = `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"echo","arguments":${JSON.stringify(args)}}}`;
    const line = await withTimeout(peer.roundTrip(text), `tools/call ${id}`);
    if (typeof expected === 'function') expected(line, id);
    else checkCall(line, id, expected);
  };
  const small = () => {
    const t = smallText(id + 1);
    return call({ text: t }, t);
  };
  // With --shape, large calls return a generated result of that family; their bytes are
  // counted as the upstream sends them.
  const document = o.shape ? shapeDocument(o.shape, o.bigSize) : null;
  const checkShape = document ? shapeChecker(document, o.escapeTexts === '1') : null;
  const bigBytes = document ? document.length : o.bigSize;
  const big = (size) => (document ? call({ shape: o.shape, size }, checkShape) : call({ size }, payload(size)));
  const memory = (field) => (peer.pid ? treeKiB(peer.pid, field) : null);
  const cpu = () => (peer.pid ? treeCpuMs(peer.pid) : null);

  // Node's first spawn pays for loading its own child-process machinery: pay it beforehand,
  // so the initialize time is the bridge's.
  await new Promise((resolve) => spawn('true', [], { stdio: 'ignore' }).on('close', resolve).on('error', resolve));
  const t0 = now();
  peer.start();
  const init = await withTimeout(
    peer.roundTrip('{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench-client","version":"1.0.0"}}}'),
    'initialize',
  );
  out.initMs = now() - t0;
  if (typeof parseAnswer(init, 0).protocolVersion !== 'string') throw new Error('initialize result without protocolVersion');
  await peer.notify('{"jsonrpc":"2.0","method":"notifications/initialized"}');
  const list = parseAnswer(await withTimeout(peer.roundTrip('{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}'), 'tools/list'), 1);
  if (!Array.isArray(list.tools) || !list.tools.some((t) => t.name === 'echo')) throw new Error('tools/list without echo');
  id = 1;
  out.rssIdleKiB = memory('VmRSS');

  for (let i = 0; i < o.warmup; i++) await small();
  for (let i = 0; i < o.warmupBig && o.bigSize > 0; i++) await big(o.bigSize);
  out.rssWarmKiB = memory('VmRSS');

  if (o.small > 0) {
    const lat = new Float64Array(o.small);
    const cpu0 = cpu();
    const start = now();
    for (let i = 0; i < o.small; i++) {
      const t = now();
      await small();
      lat[i] = now() - t;
    }
    const elapsed = now() - start;
    if (cpu0 !== null) out.cpuUsPerSmall = ((cpu() - cpu0) * 1000) / o.small;
    lat.sort();
    out.smallRps = (o.small / elapsed) * 1000;
    out.p50Ms = percentile(lat, 50);
    out.p99Ms = percentile(lat, 99);
  }
  if (o.big > 0) {
    const cpu0 = cpu();
    const start = now();
    for (let i = 0; i < o.big; i++) await big(o.bigSize);
    const elapsed = now() - start;
    if (cpu0 !== null) out.cpuMsPerBig = (cpu() - cpu0) / o.big;
    out.bigMBps = (o.big * bigBytes) / 1e6 / (elapsed / 1000);
    out.bigBytes = bigBytes;
    out.bigMsPerCall = elapsed / o.big;
  }
  if (o.endurance > 0) {
    const start = now();
    for (let i = 0; i < o.endurance; i++) await small();
    out.enduranceRps = (o.endurance / (now() - start)) * 1000;
    out.rssAfterKiB = memory('VmRSS');
  }
  out.hwmKiB = memory('VmHWM');
  out.exit = await peer.close();
  return out;
}

// The floor under any initialize time: spawning a program that answers at once (cat echoes the
// line it reads), measured the same way. Median of `count` spawns.
async function spawnFloor(argv, count) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const t0 = now();
    const child = spawn(argv[0], argv.slice(1), { stdio: ['pipe', 'pipe', 'ignore'] });
    child.stdin.write('{"jsonrpc":"2.0","id":0,"method":"initialize"}\n');
    await new Promise((resolve, reject) => {
      child.stdout.once('data', resolve);
      child.on('error', reject);
    });
    times.push(now() - t0);
    child.stdin.end();
    await new Promise((resolve) => child.on('exit', resolve));
  }
  times.sort((a, b) => a - b);
  return { spawnFloorMs: times[Math.floor(times.length / 2)] };
}

function parseOptions(argv) {
  const o = { warmup: 200, warmupBig: 2, small: 2000, big: 20, bigSize: 5000000, endurance: 0 };
  for (let i = 0; i < argv.length; i += 2) {
    const [k, v] = [argv[i], argv[i + 1]];
    const key = k.replace(/^--/, '').replace(/-([a-z])/g, (_, c) => c.toUpperCase());
    if (['warmup', 'warmupBig', 'small', 'big', 'bigSize', 'endurance'].includes(key)) o[key] = Number(v);
    else if (key === 'spawn') o.spawn = JSON.parse(v);
    else o[key] = v;
  }
  return o;
}

function makePeer(o) {
  if (o.peer === 'stdio') return new StdioPeer(o.spawn, o.log, o.home);
  if (o.peer === 'http') return new HttpPeer(o.url);
  if (o.peer === 'pipe') return new PipePeer(o.socket);
  if (o.peer === 'spawn-floor') return { kill() {} };
  throw new Error(`unknown --peer ${o.peer}`);
}

async function main() {
  const o = parseOptions(process.argv.slice(2));
  const peer = makePeer(o);
  const stop = () => {
    peer.kill();
    process.exit(1);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  let result;
  try {
    result = { ok: true, ...(o.peer === 'spawn-floor' ? await spawnFloor(o.spawn, 21) : await session(peer, o)) };
  } catch (e) {
    result = { ok: false, error: e.message };
    peer.kill();
  }
  process.stdout.write(JSON.stringify(result) + '\n');
  process.exit(0);
}

if (require.main === module) main();

module.exports = { treeKiB, HttpPeer, PipePeer, StdioPeer, checkCall };
