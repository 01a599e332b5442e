// A protected MCP server and its authorization server on loopback, from the MCP SDK's own
// server-side auth pieces: mcpAuthRouter over an in-memory provider (dynamic registration,
// authorization codes with PKCE, refresh tokens that rotate and can be revoked),
// requireBearerAuth in front of a stateless MCP server, and mcpAuthMetadataRouter for its
// protected-resource metadata. The two servers listen on different ports, so tokens that
// reach the wrong origin show in the counters.
//
// Run alone (`node bed.js [options as JSON]`) it prints one JSON line with its addresses and
// serves until killed; tests may also import startOAuthBed().
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import express from 'express';
import { mcpAuthMetadataRouter, mcpAuthRouter } from '@modelcontextprotocol/sdk/server/auth/router.js';
import { requireBearerAuth } from '@modelcontextprotocol/sdk/server/auth/middleware/bearerAuth.js';
import {
  InvalidGrantError,
  InvalidTokenError,
} from '@modelcontextprotocol/sdk/server/auth/errors.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { createToolServer } from '../servers/tool_server.js';

const token = (prefix) => `${prefix}-${randomBytes(18).toString('base64url')}`;

// The in-memory authorization server. Every act is counted in `counters`; `settings` may be
// changed between requests (deny the next sign-ins, shorten token lifetimes, ...).
class Provider {
  constructor(settings, counters, issuer) {
    this.settings = settings;
    this.counters = counters;
    this.issuer = issuer;
    this.clients = new Map();
    this.codes = new Map();
    this.accessTokens = new Map();
    this.refreshTokens = new Map();
    const provider = this;
    this.clientsStore = {
      getClient: (id) => provider.clients.get(id),
      registerClient: (client) => {
        provider.counters.registrations += 1;
        const full = { ...client, client_id: token('client'), client_id_issued_at: Date.now() / 1000 | 0 };
        provider.clients.set(full.client_id, full);
        provider.counters.registered.push(full);
        return full;
      },
    };
    if (settings.noRegistration) delete this.clientsStore.registerClient;
  }

  async authorize(client, params, res) {
    this.counters.authorizations += 1;
    this.counters.authorizationRequests.push({ clientId: client.client_id, ...params, resource: params.resource?.href });
    const target = new URL(params.redirectUri);
    if (this.settings.deny) {
      target.searchParams.set('error', 'access_denied');
    } else {
      const code = token('code');
      this.codes.set(code, { clientId: client.client_id, params });
      target.searchParams.set('code', code);
    }
    if (params.state !== undefined) target.searchParams.set('state', params.state);
    if (this.settings.iss) target.searchParams.set('iss', this.settings.iss === true ? this.issuer : this.settings.iss);
    res.redirect(302, target.href);
  }

  async challengeForAuthorizationCode(client, code) {
    const entry = this.codes.get(code);
    if (!entry || entry.clientId !== client.client_id) throw new InvalidGrantError('unknown code');
    return entry.params.codeChallenge;
  }

  async exchangeAuthorizationCode(client, code, _verifier, redirectUri) {
    const entry = this.codes.get(code);
    if (!entry || entry.clientId !== client.client_id) throw new InvalidGrantError('unknown code');
    if (redirectUri !== undefined && redirectUri !== entry.params.redirectUri) {
      throw new InvalidGrantError('redirect_uri differs');
    }
    this.codes.delete(code);
    this.counters.codeExchanges += 1;
    return this.issue(client.client_id, entry.params.scopes ?? [], entry.params.resource);
  }

  async exchangeRefreshToken(client, refreshToken) {
    this.counters.refreshes += 1;
    const entry = this.refreshTokens.get(refreshToken);
    if (!entry || entry.clientId !== client.client_id || this.settings.revokeRefresh) {
      throw new InvalidGrantError('refresh token is not valid');
    }
    this.refreshTokens.delete(refreshToken);  // rotation: each refresh token works once
    return this.issue(client.client_id, entry.scopes, entry.resource);
  }

  async verifyAccessToken(accessToken) {
    const entry = this.accessTokens.get(accessToken);
    if (!entry) throw new InvalidTokenError('unknown token');
    return { token: accessToken, clientId: entry.clientId, scopes: entry.scopes, expiresAt: entry.expiresAt, resource: entry.resource };
  }

  async revokeToken(_client, request) {
    this.counters.revocations += 1;
    this.accessTokens.delete(request.token);
    this.refreshTokens.delete(request.token);
  }

  issue(clientId, scopes, resource) {
    const lifetime = this.settings.accessTokenSeconds ?? 3600;
    const access = token('access');
    const refresh = token('refresh');
    this.accessTokens.set(access, { clientId, scopes, resource, expiresAt: Date.now() / 1000 + lifetime });
    this.refreshTokens.set(refresh, { clientId, scopes, resource });
    this.counters.tokensIssued += 1;
    return { access_token: access, token_type: 'bearer', expires_in: lifetime, refresh_token: refresh, scope: scopes.join(' ') };
  }

  // Every access token stops working at once, as at their expiry.
  expireAll() {
    for (const entry of this.accessTokens.values()) entry.expiresAt = 0;
  }
}

function listen(app) {
  const server = http.createServer(app);
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// settings: { noRegistration, deny, iss (true: the issuer), accessTokenSeconds, revokeRefresh,
// requiredScopes (for the MCP server), scopesSupported, resourceScopes (the protected
// resource's own scopes_supported, when they differ) }.
export async function startOAuthBed(settings = {}) {
  const counters = {
    registrations: 0, registered: [], authorizations: 0, authorizationRequests: [],
    codeExchanges: 0, refreshes: 0, revocations: 0, tokensIssued: 0,
    mcpRequests: 0, mcpAuthorized: 0, bearerAtAuthorizationServer: 0, metadataRequests: [],
  };
  const authApp = express();
  const mcpApp = express();
  const authServer = await listen(authApp);
  const mcpServer = await listen(mcpApp);
  const issuer = new URL(`http://127.0.0.1:${authServer.address().port}/`);
  const mcpUrl = new URL(`http://127.0.0.1:${mcpServer.address().port}/mcp`);
  const provider = new Provider(settings, counters, issuer.href);
  const scopesSupported = settings.scopesSupported ?? ['mcp', 'offline_access'];

  authApp.use((req, _res, next) => {
    if (/^bearer /i.test(req.headers.authorization ?? '')) counters.bearerAtAuthorizationServer += 1;
    next();
  });
  const rateLimit = { rateLimit: false };
  authApp.use(mcpAuthRouter({
    provider, issuerUrl: issuer, scopesSupported, resourceServerUrl: mcpUrl,
    authorizationOptions: rateLimit, clientRegistrationOptions: rateLimit,
    tokenOptions: rateLimit, revocationOptions: rateLimit,
  }));

  const oauthMetadata = {
    issuer: issuer.href,
    authorization_endpoint: new URL('/authorize', issuer).href,
    token_endpoint: new URL('/token', issuer).href,
    ...(settings.noRegistration ? {} : { registration_endpoint: new URL('/register', issuer).href }),
    revocation_endpoint: new URL('/revoke', issuer).href,
    response_types_supported: ['code'],
    code_challenge_methods_supported: ['S256'],
    scopes_supported: scopesSupported,
  };
  mcpApp.use((req, _res, next) => {
    if (req.path.startsWith('/.well-known/')) counters.metadataRequests.push(req.path);
    next();
  });
  mcpApp.use(mcpAuthMetadataRouter({
    oauthMetadata, resourceServerUrl: mcpUrl, scopesSupported: settings.resourceScopes ?? scopesSupported,
  }));
  const resourceMetadataUrl = new URL('/.well-known/oauth-protected-resource/mcp', mcpUrl).href;
  mcpApp.post('/mcp', (req, res, next) => {
    counters.mcpRequests += 1;
    requireBearerAuth({ verifier: provider, requiredScopes: settings.requiredScopes ?? [], resourceMetadataUrl })(req, res, next);
  }, express.json(), async (req, res) => {
    counters.mcpAuthorized += 1;
    const server = createToolServer();
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    res.on('close', () => {
      void transport.close();
      void server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(req, res, req.body);
  });

  const close = () => Promise.all([authServer, mcpServer].map((server) => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  })));
  return { url: mcpUrl.href, issuer: issuer.href, counters, settings, provider, close };
}

// Alone: the addresses on one line; GET /counters and POST /settings (a JSON object merged
// into the settings; {"expireAll":true} expires every access token) on a control port.
if (import.meta.url === `file://${process.argv[1]}`) {
  const bed = await startOAuthBed(JSON.parse(process.argv[2] ?? '{}'));
  const control = express();
  control.get('/counters', (_req, res) => res.json(bed.counters));
  control.post('/settings', express.json(), (req, res) => {
    const { expireAll, ...changes } = req.body;
    Object.assign(bed.settings, changes);
    if (expireAll) bed.provider.expireAll();
    res.json(bed.settings);
  });
  const controlServer = await listen(control);
  process.stdout.write(`${JSON.stringify({ url: bed.url, issuer: bed.issuer, control: `http://127.0.0.1:${controlServer.address().port}` })}\n`);
}
