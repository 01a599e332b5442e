#!/usr/bin/env node
// A browser for sign-in tests, given as BROWSER: it is started with the authorization URL as
// its one argument, follows it (the test bed's authorization server approves at once and
// redirects), then follows the redirect to the loopback callback, as a user's browser would.
// Each launch is appended as one JSON line to $SCRIPTED_BROWSER_LOG: the URL, the callback
// status and page. $SCRIPTED_BROWSER_MODE changes what it does:
//   approve (default)  as above
//   forge              first calls the callback with a forged state, then the real one
//   ignore             records the launch and does nothing (a user who never signs in)
//   delay:<ms>         waits that long before following the redirect
import { appendFileSync } from 'node:fs';

const url = process.argv[2];
const mode = process.env.SCRIPTED_BROWSER_MODE ?? 'approve';
const record = { url, args: process.argv.length - 2, mode };

function log(entry) {
  if (process.env.SCRIPTED_BROWSER_LOG) appendFileSync(process.env.SCRIPTED_BROWSER_LOG, `${JSON.stringify(entry)}\n`);
}

async function visit(target) {
  const response = await fetch(target, { redirect: 'manual' });
  return {
    status: response.status,
    location: response.headers.get('location'),
    cacheControl: response.headers.get('cache-control'),
    page: await response.text(),
  };
}

try {
  if (mode === 'ignore') {
    log(record);
    process.exit(0);
  }
  const authorization = await visit(url);
  record.authorizationStatus = authorization.status;
  if (authorization.status !== 302 || !authorization.location) throw new Error(`no redirect: ${authorization.status} ${authorization.page}`);
  const callback = new URL(authorization.location);
  record.callback = callback.origin + callback.pathname;
  if (mode === 'forge') {
    const forged = new URL(callback);
    forged.searchParams.set('state', 'forged');
    record.forged = await visit(forged.href);
  }
  if (mode.startsWith('delay:')) await new Promise((resolve) => setTimeout(resolve, Number(mode.slice(6))));
  const page = await visit(callback.href);
  record.callbackStatus = page.status;
  record.page = page.page;
  record.cacheControl = page.cacheControl;
} catch (error) {
  record.error = String(error);
}
log(record);
