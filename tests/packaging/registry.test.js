// `npx -y tarnwick@<version>` as MCP clients run it, against an npm registry on loopback that
// serves the three packed tarballs: npm reads every platform package's manifest but fetches
// only the binary of this system.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openSession, requestOptions, serversDir, text } from '../interop/lib/session.js';
import { startRegistry } from './lib/registry.js';
import { MISSING_PACKAGE_MESSAGE, npmEnvironment, npmTool, run, tarball, tarballNames, version } from './lib/npm.js';

let registry;
const scratch = mkdtempSync(path.join(os.tmpdir(), 'tarnwick-registry-'));
before(async () => {
  registry = await startRegistry([tarball('main'), tarball('linux'), tarball('linuxArm64'), tarball('win32')]);
});
after(async () => {
  await registry?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const npxTool = npmTool('npx');
const npx = [...npxTool.args, '-y', `tarnwick@${version}`];

test('npx runs the binary of this platform for an MCP session; only its tarball is fetched', async () => {
  const env = npmEnvironment(path.join(scratch, 'session'), { registry: registry.url });
  const session = await openSession(npxTool.command, [...npx, '-c', process.execPath, '-a', 'stdio_server.js'], {
    cwd: serversDir,
    env,
  });
  try {
    const result = await session.client.callTool({ name: 'echo', arguments: { text: 'through npx' } }, undefined, requestOptions);
    assert.deepEqual(result, text('through npx'));
  } finally {
    assert.deepEqual(await session.close(), { code: 0, signal: null });
  }
  assert.deepEqual(session.errors, []);
  assert.deepEqual(registry.downloads().sort(), [tarballNames.linux, tarballNames.main].sort());
  const packuments = registry.requests.filter((r) => !r.url.startsWith('/-/')).map((r) => decodeURIComponent(r.url));
  assert.deepEqual([...new Set(packuments)].sort(), ['/@tarnwick/linux-arm64', '/@tarnwick/linux-x64', '/@tarnwick/win32-x64', '/tarnwick']);
});

test('with optional packages omitted, or musl asked for, tarnwick exits with 1 and its message', async () => {
  const cases = [{ omit: 'optional' }, { libc: 'musl' }];
  for (const [index, settings] of cases.entries()) {
    const env = npmEnvironment(path.join(scratch, `case${index}`), { registry: registry.url, ...settings });
    const result = await run(npxTool.command, [...npx, '-p', 'x'], { env, cwd: scratch });
    assert.deepEqual(
      { settings, stdout: result.stdout, code: result.code, message: result.stderr.endsWith(MISSING_PACKAGE_MESSAGE) },
      { settings, stdout: '', code: 1, message: true },
      result.stderr,
    );
  }
});
