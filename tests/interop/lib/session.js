// Client sessions for the interop tests: the SDK client starts the built program (or, for
// reference answers, a server directly) over the SDK's stdio client transport.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const interopDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const serversDir = path.join(interopDir, 'servers');
export const everythingEntry = path.join(
  interopDir,
  'node_modules/@modelcontextprotocol/server-everything/dist/index.js',
);

// Per-request limit of the client, well inside the CTest timeout.
export const requestOptions = { timeout: 20000 };

// The initialize result that the program answers every client with, as the client reads it.
export const expectedInitializeResult = {
  capabilities: { logging: {}, tools: { listChanged: true } },
  protocolVersion: '2024-11-05',
  serverInfo: { name: 'tarnwick', version: '1.0.0' },
};

export function tarnwickBinary() {
  const bin = process.env.TARNWICK_BIN;
  assert.ok(bin, 'TARNWICK_BIN must name the built program');
  assert.ok(existsSync(bin), `TARNWICK_BIN names no file: ${bin}`);
  return bin;
}

// Starts `command args` as the client's server and completes the handshake. The session keeps
// every message the client received and every error the client reported. `env` adds to the
// few variables the SDK passes on by default.
export async function openSession(command, args, { cwd, env } = {}) {
  const transport = new StdioClientTransport({ command, args, cwd, env, stderr: 'pipe' });
  const received = [];
  transport.onmessage = (message) => received.push(message);
  let stderr = '';
  transport.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const client = new Client({ name: 'tarnwick-interop', version: '0.1.0' });
  const errors = [];
  client.onerror = (error) => errors.push(error);
  try {
    await client.connect(transport, requestOptions);
  } catch (error) {
    await client.close();
    throw withStderr(error, stderr);
  }
  // The transport keeps the child private; its exit status is part of what is checked.
  const child = transport._process;
  const exited = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      resolve({ code: child.exitCode, signal: child.signalCode });
    } else {
      child.once('exit', (code, signal) => resolve({ code, signal }));
    }
  });
  return {
    client,
    received,
    errors,
    stderr: () => stderr,
    // Ends the client's side (the program sees the end of its standard input) and gives the
    // program's exit status.
    async close() {
      await client.close();
      return exited;
    },
  };
}

export function openTarnwickSession(args, options) {
  return openSession(tarnwickBinary(), args, options);
}

function stderrNote(stderr) {
  return `--- program stderr ---\n${stderr}--- end of stderr ---`;
}

export function withStderr(error, stderr) {
  const message = error instanceof Error ? error.message : String(error);
  return new Error(`${message}\n${stderrNote(stderr)}`, { cause: error });
}

// One tools/call through the client; a failure names the call. And the result of a tool that
// answers with one text.
export const call = (session, name, args, options = requestOptions) =>
  session.client.callTool({ name, arguments: args }, undefined, options).catch((error) => {
    error.message = `tools/call ${name} ${JSON.stringify(args).slice(0, 200)}: ${error.message}`;
    throw error;
  });
export const text = (value) => ({ content: [{ type: 'text', text: value }] });

// The response message that the client received for the request it sent last.
export function lastResponse(session) {
  const responses = session.received.filter((m) => 'id' in m && !('method' in m));
  return responses[responses.length - 1];
}

// Declares, inside the current suite, one session opened by open() before the suite's tests
// and closed after them. step(name, fn) declares a test that runs fn(session); finish() declares
// the closing test: the program ends with status 0 and the client saw no protocol error; then
// afterExit(session) may check more.
export function useSession(open) {
  let session;
  let closed = false;
  before(async () => {
    session = await open();
  });
  after(async () => {
    if (session && !closed) await session.close();
  });
  const step = (name, fn) =>
    test(name, { timeout: 60000 }, async (t) => {
      assert.ok(session, 'the session is open');
      try {
        await fn(session);
      } catch (error) {
        for (const line of stderrNote(session.stderr()).split('\n')) t.diagnostic(line);
        throw error;
      }
    });
  const finish = (afterExit = () => {}) =>
    step('the client closing its side ends the program with status 0, no client error', async (s) => {
      closed = true;
      const exit = await s.close();
      assert.deepEqual(s.errors, []);
      assert.deepEqual(exit, { code: 0, signal: null });
      afterExit(s);
    });
  return { step, finish };
}
