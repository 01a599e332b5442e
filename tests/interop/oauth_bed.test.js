// The sign-in test bed on its own: the SDK's authorization server and protected MCP server,
// driven through one whole sign-in by hand (discovery, registration, the scripted browser,
// the code exchange, refresh with rotation, expiry, revocation), so that the sign-in tests
// of the program stand on a bed that is known to behave as the protocol says.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startOAuthBed } from './oauth/bed.js';

const browser = fileURLToPath(new URL('./oauth/scripted_browser.js', import.meta.url));
const LIST = { jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} };

function post(url, body, headers = {}) {
  return fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', ...headers },
    body: JSON.stringify(body),
  });
}

function form(url, fields) {
  return fetch(url, { method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams(fields) });
}

// A loopback callback that takes one redirect and answers it.
function callbackServer() {
  let resolve;
  const query = new Promise((r) => { resolve = r; });
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/plain', 'cache-control': 'no-store' }).end('Signed in. You can close this tab.');
    resolve(new URL(req.url, 'http://127.0.0.1').searchParams);
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r({ server, query, port: server.address().port })));
}

let bed;
let log;
before(async () => {
  bed = await startOAuthBed();
  log = path.join(mkdtempSync(path.join(tmpdir(), 'oauth-bed-')), 'browser.log');
});
after(() => bed?.close());

test('one whole sign-in, then refresh, expiry and revocation', async () => {
  const refused = await post(bed.url, LIST);
  assert.equal(refused.status, 401);
  const challenge = refused.headers.get('www-authenticate');
  assert.match(challenge, /^Bearer error="invalid_token"/);
  const resourceMetadataUrl = /resource_metadata="([^"]+)"/.exec(challenge)[1];
  assert.equal(resourceMetadataUrl, new URL('/.well-known/oauth-protected-resource/mcp', bed.url).href);

  const resource = await (await fetch(resourceMetadataUrl)).json();
  assert.equal(resource.resource, bed.url);
  assert.deepEqual(resource.authorization_servers, [bed.issuer]);
  const server = await (await fetch(new URL('/.well-known/oauth-authorization-server', bed.issuer))).json();
  assert.equal(server.issuer, bed.issuer);
  assert.deepEqual(server.code_challenge_methods_supported, ['S256']);
  assert.ok(server.scopes_supported.includes('offline_access'));

  const callback = await callbackServer();
  const redirectUri = `http://127.0.0.1:${callback.port}/callback`;
  const registration = await post(server.registration_endpoint, {
    client_name: 'Tarnwick', redirect_uris: [redirectUri], grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'], token_endpoint_auth_method: 'none', application_type: 'native',
  });
  assert.equal(registration.status, 201);
  const client = await registration.json();
  assert.equal(client.client_secret, undefined);

  const verifier = randomBytes(48).toString('base64url');
  const state = randomBytes(32).toString('base64url');
  const authorize = new URL(server.authorization_endpoint);
  for (const [k, v] of Object.entries({
    response_type: 'code', client_id: client.client_id, redirect_uri: redirectUri,
    code_challenge: createHash('sha256').update(verifier).digest('base64url'), code_challenge_method: 'S256',
    state, scope: 'mcp offline_access', resource: bed.url,
  })) authorize.searchParams.set(k, v);
  await new Promise((resolve, reject) => execFile(browser, [authorize.href], { env: { ...process.env, SCRIPTED_BROWSER_LOG: log } },
    (error) => (error ? reject(error) : resolve())));
  const query = await callback.query;
  callback.server.close();
  assert.equal(query.get('state'), state);
  const launches = readFileSync(log, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  assert.equal(launches.length, 1);
  assert.equal(launches[0].url, authorize.href);
  assert.equal(launches[0].callbackStatus, 200);
  assert.equal(launches[0].page, 'Signed in. You can close this tab.');

  const wrongVerifier = await form(server.token_endpoint, {
    grant_type: 'authorization_code', code: query.get('code'), code_verifier: 'x'.repeat(64), client_id: client.client_id, redirect_uri: redirectUri,
  });
  assert.equal(wrongVerifier.status, 400);
  const tokens = await (await form(server.token_endpoint, {
    grant_type: 'authorization_code', code: query.get('code'), code_verifier: verifier, client_id: client.client_id,
    redirect_uri: redirectUri, resource: bed.url,
  })).json();
  assert.equal(tokens.token_type, 'bearer');
  assert.equal(tokens.scope, 'mcp offline_access');

  const listed = await post(bed.url, LIST, { authorization: `Bearer ${tokens.access_token}` });
  assert.equal(listed.status, 200);
  assert.ok((await listed.json()).result.tools.some((tool) => tool.name === 'echo'));

  const refresh = (refreshToken) => form(server.token_endpoint, { grant_type: 'refresh_token', refresh_token: refreshToken, client_id: client.client_id });
  const renewed = await (await refresh(tokens.refresh_token)).json();
  assert.notEqual(renewed.refresh_token, tokens.refresh_token);
  const reused = await refresh(tokens.refresh_token);
  assert.equal(reused.status, 400);
  assert.equal((await reused.json()).error, 'invalid_grant');

  bed.provider.expireAll();
  const expired = await post(bed.url, LIST, { authorization: `Bearer ${renewed.access_token}` });
  assert.equal(expired.status, 401);
  assert.match(expired.headers.get('www-authenticate'), /error="invalid_token"/);

  bed.settings.revokeRefresh = true;
  assert.equal((await refresh(renewed.refresh_token)).status, 400);
  bed.settings.revokeRefresh = false;

  assert.equal(bed.counters.registrations, 1);
  assert.equal(bed.counters.authorizations, 1);
  assert.equal(bed.counters.codeExchanges, 1);
  assert.equal(bed.counters.refreshes, 3);
  assert.equal(bed.counters.bearerAtAuthorizationServer, 0);
});

test('a server that asks for more scope answers 403 insufficient_scope', async () => {
  const scoped = await startOAuthBed({ requiredScopes: ['admin'] });
  try {
    const access = scoped.provider.issue('c', ['mcp'], new URL(scoped.url)).access_token;
    const refused = await post(scoped.url, LIST, { authorization: `Bearer ${access}` });
    assert.equal(refused.status, 403);
    assert.match(refused.headers.get('www-authenticate'), /^Bearer error="insufficient_scope", .*scope="admin"/);
  } finally {
    await scoped.close();
  }
});
