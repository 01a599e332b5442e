// Signing in to a protected MCP server through the program, with the SDK client in front and
// the SDK's authorization server behind (the bed of oauth/bed.js), the scripted browser given
// as BROWSER and a store of its own per test.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startOAuthBed } from './oauth/bed.js';
import { startHttpUpstream } from './lib/http_upstream.js';
import { call, openTarnwickSession, requestOptions, tarnwickBinary, text } from './lib/session.js';

const browser = fileURLToPath(new URL('./oauth/scripted_browser.js', import.meta.url));

function freshDirectory() {
  return mkdtempSync(path.join(tmpdir(), 'tarnwick-sign-in-'));
}

function launches(log) {
  try {
    return readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
  } catch {
    return [];
  }
}

// The launches once `count` of them are recorded: the browser writes its record after the
// program has its answer, so a test may look before it is there.
async function launchesOnce(log, count) {
  for (let i = 0; i < 100 && launches(log).length < count; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return launches(log);
}

// A program run against `url` with the store under `state` and the scripted browser.
async function run(url, state, { withBrowser = true, mode = 'approve', extra = [] } = {}) {
  const log = path.join(state, 'browser.log');
  const env = { XDG_STATE_HOME: state };
  if (withBrowser) Object.assign(env, { BROWSER: browser, SCRIPTED_BROWSER_LOG: log, SCRIPTED_BROWSER_MODE: mode });
  const session = await openTarnwickSession(['-u', url, ...extra], { env });
  return { session, log };
}

async function listNames(session) {
  const { tools } = await session.client.listTools(undefined, requestOptions);
  return tools.map((tool) => tool.name);
}

describe('signing in to a protected server', () => {
  let bed;
  let state;
  before(async () => {
    bed = await startOAuthBed();
    state = freshDirectory();
  });
  after(() => bed?.close());

  test('the first call signs in: one registration, one browser tab, then list and call', async () => {
    const { session, log } = await run(bed.url, state);
    try {
      assert.ok((await listNames(session)).includes('echo'));
      assert.deepEqual(await call(session, 'echo', { text: 'hi' }), text('hi'));
      assert.equal(bed.counters.registrations, 1);
      assert.equal(bed.counters.authorizations, 1);
      assert.equal(bed.counters.codeExchanges, 1);
      assert.equal(bed.counters.bearerAtAuthorizationServer, 0);
      const tabs = await launchesOnce(log, 1);
      assert.equal(tabs.length, 1);
      assert.equal(tabs[0].args, 1);
      assert.equal(tabs[0].callbackStatus, 200);
      assert.equal(tabs[0].page, 'Signed in. You can close this tab.');
      assert.equal(tabs[0].cacheControl, 'no-store');
      const request = bed.counters.authorizationRequests[0];
      assert.equal(request.resource, bed.url);
      assert.deepEqual(request.scopes, ['mcp', 'offline_access']);
      assert.match(request.redirectUri, /^http:\/\/127\.0\.0\.1:\d+\/callback$/);
      const stderr = session.stderr();
      assert.ok(stderr.includes(`[!] Sign in to ${bed.issuer}: ${tabs[0].url}\n`), stderr);
      assert.ok(!/access-|refresh-|code-/.test(stderr), stderr);
    } finally {
      assert.deepEqual(await session.close(), { code: 0, signal: null });
    }
  });

  test('the store is private: directory 0700, entry and lock 0600', () => {
    const dir = path.join(state, 'tarnwick', 'auth');
    assert.equal(statSync(dir).mode & 0o777, 0o700);
    const files = readdirSync(dir).sort();
    assert.equal(files.length, 2);
    assert.match(files[0], /^[0-9a-f]{32}\.json$/);
    assert.equal(files[1], files[0].replace('.json', '.lock'));
    for (const file of files) assert.equal(statSync(path.join(dir, file)).mode & 0o777, 0o600);
  });

  test('the next run uses the stored sign-in: no browser, no registration', async () => {
    const { session, log } = await run(bed.url, state);
    try {
      assert.ok((await listNames(session)).includes('echo'));
      assert.equal(launches(log).length, 1);
      assert.equal(bed.counters.registrations, 1);
      assert.equal(bed.counters.authorizations, 1);
    } finally {
      await session.close();
    }
  });

  test('an expired token is refreshed and the call sent once more', async () => {
    bed.provider.expireAll();
    const { session, log } = await run(bed.url, state);
    try {
      assert.ok((await listNames(session)).includes('echo'));
      assert.equal(bed.counters.refreshes, 1);
      assert.equal(launches(log).length, 1);
    } finally {
      await session.close();
    }
  });

  test('a revoked refresh token means a new sign-in with the stored registration', async () => {
    bed.provider.expireAll();
    bed.settings.revokeRefresh = true;
    const { session, log } = await run(bed.url, state);
    try {
      assert.ok((await listNames(session)).includes('echo'));
      assert.equal(bed.counters.refreshes, 2);
      assert.equal((await launchesOnce(log, 2)).length, 2);
      assert.equal(bed.counters.registrations, 1);
    } finally {
      bed.settings.revokeRefresh = false;
      await session.close();
    }
  });
});

describe('a server that asks for more scope', () => {
  test('a 403 insufficient_scope signs in again for the union of the scopes, then the call goes', async () => {
    const bed = await startOAuthBed({ scopesSupported: ['mcp', 'admin', 'offline_access'], resourceScopes: ['mcp'] });
    const state = freshDirectory();
    const first = await run(bed.url, state);
    try {
      assert.ok((await listNames(first.session)).includes('echo'));
    } finally {
      await first.session.close();
    }
    bed.settings.requiredScopes = ['admin'];
    const { session, log } = await run(bed.url, state);
    try {
      assert.deepEqual(await call(session, 'echo', { text: 'more' }), text('more'));
      assert.equal((await launchesOnce(log, 2)).length, 2);
      assert.deepEqual(bed.counters.authorizationRequests.map((request) => request.scopes), [
        ['mcp', 'offline_access'],
        ['mcp', 'offline_access', 'admin'],
      ]);
      assert.equal(bed.counters.registrations, 1);
    } finally {
      await session.close();
      await bed.close();
    }
  });
});

describe('sign-in failures', () => {
  test('headless: answered at once, naming --auth login', async () => {
    const bed = await startOAuthBed();
    const state = freshDirectory();
    const { session } = await run(bed.url, state, { withBrowser: false });
    try {
      await assert.rejects(session.client.listTools(undefined, requestOptions), {
        message: `MCP error -32603: Internal error: Sign-in required by ${bed.url}: no browser can be opened here; run tarnwick with the same options and --auth login`,
      });
      assert.equal(bed.counters.authorizations, 0);
    } finally {
      await session.close();
      await bed.close();
    }
  });

  test('denied: the refusal is named', async () => {
    const bed = await startOAuthBed({ deny: true });
    const state = freshDirectory();
    const { session, log } = await run(bed.url, state);
    try {
      await assert.rejects(session.client.listTools(undefined, requestOptions), {
        message: `MCP error -32603: Internal error: Sign-in to ${bed.issuer} was refused: access_denied`,
      });
      assert.equal((await launchesOnce(log, 1))[0].page, 'Sign-in failed: access_denied');
    } finally {
      await session.close();
      await bed.close();
    }
  });

  test('a forged state is turned away and the real redirect still completes', async () => {
    const bed = await startOAuthBed();
    const state = freshDirectory();
    const { session, log } = await run(bed.url, state, { mode: 'forge' });
    try {
      assert.ok((await listNames(session)).includes('echo'));
      const [tab] = await launchesOnce(log, 1);
      assert.equal(tab.forged.status, 400);
      assert.equal(tab.callbackStatus, 200);
      assert.equal(bed.counters.codeExchanges, 1);
    } finally {
      await session.close();
      await bed.close();
    }
  });

  test('a wrong iss is refused', async () => {
    const bed = await startOAuthBed({ iss: 'http://127.0.0.1:1/' });
    const state = freshDirectory();
    const { session } = await run(bed.url, state);
    try {
      await assert.rejects(session.client.listTools(undefined, requestOptions), {
        message: `MCP error -32603: Internal error: Sign-in to ${bed.issuer} was refused: issuer_mismatch`,
      });
      assert.equal(bed.counters.codeExchanges, 0);
    } finally {
      await session.close();
      await bed.close();
    }
  });

  test('no dynamic registration and no client id: named', async () => {
    const bed = await startOAuthBed({ noRegistration: true });
    const state = freshDirectory();
    const { session, log } = await run(bed.url, state);
    try {
      await assert.rejects(session.client.listTools(undefined, requestOptions), {
        message: `MCP error -32603: Internal error: Sign-in to ${bed.issuer} needs a client id: it offers no client registration; pass --client-id`,
      });
      assert.equal(launches(log).length, 0);
    } finally {
      await session.close();
      await bed.close();
    }
  });
});

describe('several instances and servers that never challenge', () => {
  test('three instances started at once with an empty store: one browser tab, all answered', async () => {
    const bed = await startOAuthBed();
    const state = freshDirectory();
    const runs = await Promise.all([0, 1, 2].map(() => run(bed.url, state)));
    try {
      const names = await Promise.all(runs.map(({ session }) => listNames(session)));
      for (const list of names) assert.ok(list.includes('echo'));
      assert.equal((await launchesOnce(runs[0].log, 1)).length, 1);
      assert.equal(bed.counters.authorizations, 1);
      assert.equal(bed.counters.registrations, 1);
    } finally {
      for (const { session } of runs) await session.close();
      await bed.close();
    }
  });

  test('an owner killed mid-sign-in: the next instance completes the tab already open', async () => {
    const bed = await startOAuthBed();
    const state = freshDirectory();
    const log = path.join(state, 'browser.log');
    // The first instance opens the tab (a browser that does nothing yet) and is killed.
    const owner = spawn(tarnwickBinary(), ['-u', bed.url], {
      env: { ...process.env, XDG_STATE_HOME: state, BROWSER: browser, SCRIPTED_BROWSER_LOG: log, SCRIPTED_BROWSER_MODE: 'ignore' },
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    owner.stdin.write('{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n');
    const [tab] = await launchesOnce(log, 1);
    assert.ok(tab, 'the first instance opened a tab');
    const exited = new Promise((resolve) => owner.once('exit', resolve));
    owner.kill('SIGKILL');
    await exited;
    const { session } = await run(bed.url, state, { mode: 'ignore' });
    try {
      const listed = listNames(session);
      // The user finishes in the tab that is open: the authorization page, then its redirect.
      let callback;
      for (let i = 0; i < 100 && !callback; i += 1) {
        const page = await fetch(tab.url, { redirect: 'manual' });
        const location = page.headers.get('location');
        const answer = await fetch(location).catch(() => null);
        if (answer?.status === 200) callback = await answer.text();
        else await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.equal(callback, 'Signed in. You can close this tab.');
      assert.ok((await listed).includes('echo'));
      assert.equal(launches(log).length, 1);
      assert.equal(bed.counters.registrations, 1);
    } finally {
      await session.close();
      await bed.close();
    }
  });

  test('standard input closing while a request waits for its sign-in: no answer, the run ends with 0', async () => {
    const bed = await startOAuthBed();
    const state = freshDirectory();
    const log = path.join(state, 'browser.log');
    // A browser that opens the tab and nothing more: the user never signs in.
    const child = spawn(tarnwickBinary(), ['-u', bed.url], {
      env: { ...process.env, XDG_STATE_HOME: state, BROWSER: browser, SCRIPTED_BROWSER_LOG: log, SCRIPTED_BROWSER_MODE: 'ignore' },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    let stdout = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    const exited = new Promise((resolve) => child.once('exit', (status) => resolve(status)));
    try {
      child.stdin.write('{"jsonrpc":"2.0","id":1,"method":"tools/list"}\n');
      assert.equal((await launchesOnce(log, 1)).length, 1, 'the tab is open');
      const closedAt = Date.now();
      child.stdin.end();
      assert.equal(await exited, 0);
      assert.ok(Date.now() - closedAt < 5000, 'the run ended without waiting out the sign-in');
      assert.equal(stdout, '');
      assert.equal(bed.counters.codeExchanges, 0);
    } finally {
      child.kill('SIGKILL');
      await bed.close();
    }
  });

  test('a server that never challenges: nothing is made in the store', async () => {
    const upstream = await startHttpUpstream({ json: true });
    const state = freshDirectory();
    const { session } = await run(upstream.url, state);
    try {
      assert.ok((await listNames(session)).includes('echo'));
      assert.deepEqual(readdirSync(state), []);
      assert.equal(session.stderr(), '');
      for (const request of upstream.requests) assert.equal(request.headers.authorization, undefined);
    } finally {
      await session.close();
      await upstream.close();
    }
  });
});

// One run of the program with `args` that is not a proxy session: its stdout, stderr and exit
// status. Standard input stays open until it exits, so a run that read it would hang.
function runOnce(args, state, { withBrowser = true, mode = 'approve' } = {}) {
  const log = path.join(state, 'browser.log');
  const env = { PATH: process.env.PATH, XDG_STATE_HOME: state };
  if (withBrowser) Object.assign(env, { BROWSER: browser, SCRIPTED_BROWSER_LOG: log, SCRIPTED_BROWSER_MODE: mode });
  const child = spawn(tarnwickBinary(), args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  return new Promise((resolve) => child.once('close', (status) => {
    child.stdin.destroy();
    resolve({ stdout, stderr, status, log });
  }));
}

function storeFiles(state) {
  try {
    return readdirSync(path.join(state, 'tarnwick', 'auth')).filter((name) => name.endsWith('.json'));
  } catch {
    return [];
  }
}

describe('the sign-in options', () => {
  test('--auth login signs in and exits; then no sign-in is needed; --auth logout revokes and forgets', async () => {
    const bed = await startOAuthBed();
    const state = freshDirectory();
    try {
      const login = await runOnce(['-u', bed.url, '--auth', 'login'], state);
      const [tab] = await launchesOnce(login.log, 1);
      assert.deepEqual(login, {
        stdout: '', status: 0, log: login.log,
        stderr: `[!] Sign in to ${bed.issuer}: ${tab.url}\nSigned in to ${bed.issuer}\n`,
      });
      assert.equal(bed.counters.authorizations, 1);
      assert.equal(storeFiles(state).length, 1);

      const again = await runOnce(['-u', bed.url, '--auth', 'login'], state);
      assert.deepEqual([again.stdout, again.stderr, again.status], ['', `No sign-in needed for ${bed.url}\n`, 0]);
      // A proxy run takes the stored sign-in.
      const { session } = await run(bed.url, state);
      try {
        assert.ok((await listNames(session)).includes('echo'));
      } finally {
        await session.close();
      }
      assert.equal(launches(login.log).length, 1);

      const requestsBefore = bed.counters.mcpRequests;
      const logout = await runOnce(['-u', bed.url, '--auth', 'logout'], state);
      assert.deepEqual([logout.stdout, logout.stderr, logout.status], ['', `Signed out of ${bed.url}\n`, 0]);
      assert.equal(bed.counters.revocations, 2, 'the refresh and the access token');
      assert.equal(bed.counters.mcpRequests, requestsBefore, 'logout asks nothing of the MCP server');
      assert.deepEqual(storeFiles(state), []);
      // The revoked tokens are gone from the store: the next login signs in again.
      const next = await runOnce(['-u', bed.url, '--auth', 'login'], state);
      assert.equal(next.status, 0);
      assert.ok(next.stderr.endsWith(`Signed in to ${bed.issuer}\n`), next.stderr);
      assert.equal((await launchesOnce(login.log, 2)).length, 2);
    } finally {
      await bed.close();
    }
  });

  test('--auth login that cannot sign in: Error and status 1', async () => {
    const cases = [
      { settings: { deny: true }, options: {}, error: (bed) => `Sign-in to ${bed.issuer} was refused: access_denied` },
      {
        settings: {}, options: { withBrowser: false },
        error: (bed) => `Sign-in required by ${bed.url}: no browser can be opened here; run tarnwick with the same options and --auth login`,
      },
    ];
    for (const { settings, options, error } of cases) {
      const bed = await startOAuthBed(settings);
      const state = freshDirectory();
      try {
        const login = await runOnce(['-u', bed.url, '--auth', 'login'], state, options);
        assert.equal(login.stdout, '');
        assert.equal(login.status, 1);
        assert.ok(login.stderr.endsWith(`\nError: ${error(bed)}\n`), login.stderr);
        assert.equal(bed.counters.codeExchanges, 0);
      } finally {
        await bed.close();
      }
    }
  });

  test('--auth off and an Authorization header of the user: the stored sign-in is not used, the 401 is the answer', async () => {
    const bed = await startOAuthBed();
    const state = freshDirectory();
    try {
      assert.equal((await runOnce(['-u', bed.url, '--auth', 'login'], state)).status, 0);
      for (const args of [['--auth', 'off'], ['-H', 'Authorization: Bearer not-a-token']]) {
        const authorized = bed.counters.mcpAuthorized;
        const { session, log } = await run(bed.url, state, { extra: args });
        try {
          await assert.rejects(session.client.listTools(undefined, requestOptions), {
            message: 'MCP error -32603: Internal error: MCP server returned error: 401 Unauthorized',
          });
          assert.equal(bed.counters.mcpAuthorized, authorized, 'the stored token was not sent');
          assert.equal(launches(log).length, 1, 'no sign-in');
          assert.ok(!session.stderr().includes('Sign in'), session.stderr());
        } finally {
          await session.close();
        }
      }
      assert.equal(bed.counters.authorizations, 1);
      // Such a header keeps a run from signing in, not from forgetting an earlier sign-in.
      const logout = await runOnce(['-u', bed.url, '-H', 'Authorization: Bearer not-a-token', '--auth', 'logout'], state);
      assert.deepEqual([logout.stderr, logout.status], [`Signed out of ${bed.url}\n`, 0]);
      assert.deepEqual(storeFiles(state), []);
    } finally {
      await bed.close();
    }
  });

  test('--client-id: that client signs in without a registration, and keeps a sign-in of its own', async () => {
    const bed = await startOAuthBed({ noRegistration: true });
    bed.provider.clients.set('given-client', {
      client_id: 'given-client', redirect_uris: ['http://127.0.0.1/callback'],
      token_endpoint_auth_method: 'none', grant_types: ['authorization_code', 'refresh_token'], response_types: ['code'],
    });
    const state = freshDirectory();
    try {
      const { session } = await run(bed.url, state, { extra: ['--client-id', 'given-client'] });
      try {
        assert.ok((await listNames(session)).includes('echo'));
      } finally {
        await session.close();
      }
      assert.equal(bed.counters.registrations, 0);
      assert.deepEqual(bed.counters.authorizationRequests.map((request) => request.clientId), ['given-client']);
      // The same url without the client id is another store entry: not signed in.
      const login = await runOnce(['-u', bed.url, '--auth', 'login'], state);
      assert.equal(login.status, 1);
      assert.ok(login.stderr.endsWith(`Error: Sign-in to ${bed.issuer} needs a client id: it offers no client registration; pass --client-id\n`), login.stderr);
      const again = await runOnce(['-u', bed.url, '--client-id', 'given-client', '--auth', 'login'], state);
      assert.deepEqual([again.stderr, again.status], [`No sign-in needed for ${bed.url}\n`, 0]);
    } finally {
      await bed.close();
    }
  });
});
