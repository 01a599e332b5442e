// tarnwick.exe as the Windows npm package and the Windows release archive hold it (stripped,
// as shipped), run under Wine: each answers initialize and ends with 0 at the end of input.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { entry, readTarball, readZip } from './lib/archives.js';
import { INITIALIZE, INITIALIZE_RESPONSE, repositoryDir, run, version } from './lib/npm.js';

const scratch = mkdtempSync(path.join(os.tmpdir(), 'tarnwick-wine-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

function writeExe(name, data) {
  const file = path.join(scratch, name, 'tarnwick.exe');
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, data);
  return file;
}

function fromNpmPackage() {
  const out = path.join(scratch, 'npm');
  execFileSync(process.execPath, [
    path.join(repositoryDir, 'packaging/npm/make_packages.js'),
    '--version', version, '--out', out, '--win32-x64', process.env.TARNWICK_BIN,
  ]);
  const entries = readTarball(path.join(out, `tarnwick-win32-x64-${version}.tgz`));
  return writeExe('from-npm', entry(entries, 'package/tarnwick.exe').data);
}

function fromReleaseArchive() {
  const out = path.join(scratch, 'cpack');
  execFileSync('cpack', ['--config', process.env.TARNWICK_CPACK_CONFIG, '-B', out], { stdio: 'ignore' });
  const entries = readZip(path.join(out, `tarnwick-${version}-windows-x64.zip`));
  return writeExe('from-zip', entry(entries, `tarnwick-${version}-windows-x64/bin/tarnwick.exe`).data);
}

for (const [name, make] of [['the npm package', fromNpmPackage], ['the release archive', fromReleaseArchive]]) {
  test(`tarnwick.exe of ${name} answers initialize under Wine`, async () => {
    const exe = make();
    const result = await run(process.env.TARNWICK_RUNNER, [exe, '-p', 'x'], { input: INITIALIZE, timeout: 120000 });
    assert.deepEqual(result, { stdout: INITIALIZE_RESPONSE, stderr: '', code: 0, signal: null });
  });
}
