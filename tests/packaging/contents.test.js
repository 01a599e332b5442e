// What scripts/package.sh leaves in dist/: exactly the five packages and their checksums, each
// package holding exactly its files with their modes, and binaries that start where promised:
// the Linux one on glibc 2.34, the Windows one a console program that needs only Windows' DLLs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { entry, listing, readTarball, readZip } from './lib/archives.js';
import { archiveNames, distDir, repositoryDir, tarball, tarballNames, version } from './lib/npm.js';

const licence = (folder, mode = 644) => [`${folder}LICENSE ${mode}`];
const linuxArchive = () => readTarball(path.join(distDir(), archiveNames.linux));
const linuxArm64Archive = () => readTarball(path.join(distDir(), archiveNames.linuxArm64));
const windowsArchive = () => readZip(path.join(distDir(), archiveNames.windows));
const manifest = (entries) => JSON.parse(entry(entries, 'package/package.json').data);

test('dist holds the seven packages and SHA256SUMS over them', () => {
  const names = [archiveNames.linux, archiveNames.linuxArm64, archiveNames.windows, tarballNames.main,
    tarballNames.linux, tarballNames.linuxArm64, tarballNames.win32];
  assert.deepEqual(readdirSync(distDir()).sort(), [...names, 'SHA256SUMS'].sort());
  const sums = names.map((name) => {
    const digest = createHash('sha256').update(readFileSync(path.join(distDir(), name))).digest('hex');
    return `${digest}  ${name}\n`;
  });
  assert.equal(readFileSync(path.join(distDir(), 'SHA256SUMS'), 'utf8'), sums.join(''));
});

test('the tarnwick package: the launcher, pinned platform packages, no install scripts', () => {
  const entries = readTarball(tarball('main'));
  assert.deepEqual(listing(entries), [
    ...licence('package/'),
    'package/README.md 644',
    'package/bin/tarnwick.js 755',
    'package/package.json 644',
  ].sort());
  const pkg = manifest(entries);
  assert.deepEqual(
    { name: pkg.name, version: pkg.version, license: pkg.license, bin: pkg.bin, optionalDependencies: pkg.optionalDependencies },
    {
      name: 'tarnwick',
      version,
      license: 'MIT',
      bin: { tarnwick: 'bin/tarnwick.js' },
      optionalDependencies: { '@tarnwick/linux-arm64': version, '@tarnwick/linux-x64': version, '@tarnwick/win32-x64': version },
    },
  );
  for (const key of ['scripts', 'dependencies', 'os', 'cpu', 'libc']) assert.equal(pkg[key], undefined, key);
  const launcher = entry(entries, 'package/bin/tarnwick.js').data;
  assert.deepEqual(launcher, readFileSync(path.join(repositoryDir, 'packaging/npm/tarnwick/bin/tarnwick.js')));
  // The configurations the READMEs show name this version.
  for (const readme of [entry(entries, 'package/README.md').data, readFileSync(path.join(repositoryDir, 'README.md'))]) {
    assert.deepEqual([...new Set(readme.toString().match(/tarnwick@[0-9][0-9.]*[0-9]/g))], [`tarnwick@${version}`]);
  }
});

test('each platform package: only the binary, its os, cpu and libc, no bin and no scripts', () => {
  const cases = [
    ['linux', '@tarnwick/linux-x64', 'package/bin/tarnwick', { os: ['linux'], cpu: ['x64'], libc: ['glibc'] }],
    ['linuxArm64', '@tarnwick/linux-arm64', 'package/bin/tarnwick', { os: ['linux'], cpu: ['arm64'], libc: ['glibc'] }],
    ['win32', '@tarnwick/win32-x64', 'package/tarnwick.exe', { os: ['win32'], cpu: ['x64'], libc: undefined }],
  ];
  for (const [which, name, binary, platform] of cases) {
    const entries = readTarball(tarball(which));
    assert.deepEqual(listing(entries), [...licence('package/'), `${binary} 755`, 'package/package.json 644'].sort());
    const pkg = manifest(entries);
    assert.deepEqual(
      { name: pkg.name, version: pkg.version, license: pkg.license, os: pkg.os, cpu: pkg.cpu, libc: pkg.libc, preferUnplugged: pkg.preferUnplugged },
      { name, version, license: 'MIT', ...platform, preferUnplugged: true },
    );
    for (const key of ['bin', 'scripts', 'dependencies', 'optionalDependencies']) assert.equal(pkg[key], undefined, key);
  }
});

test('the release archives: the binary, the README and the licence, the binaries of the npm packages', () => {
  const linuxTop = `tarnwick-${version}-linux-x64/`;
  const linux = linuxArchive();
  assert.deepEqual(listing(linux), [
    `${linuxTop}bin/ 755`,
    `${linuxTop}bin/tarnwick 755`,
    `${linuxTop}share/ 755`,
    `${linuxTop}share/doc/ 755`,
    `${linuxTop}share/doc/tarnwick/ 755`,
    `${linuxTop}share/doc/tarnwick/README.md 644`,
    ...licence(`${linuxTop}share/doc/tarnwick/`),
  ].sort());
  const arm64Top = `tarnwick-${version}-linux-arm64/`;
  const arm64 = linuxArm64Archive();
  assert.deepEqual(listing(arm64), listing(linux).map((line) => line.replace(linuxTop, arm64Top)).sort());
  assert.deepEqual(entry(arm64, `${arm64Top}bin/tarnwick`).data, entry(readTarball(tarball('linuxArm64')), 'package/bin/tarnwick').data);
  const windowsTop = `tarnwick-${version}-windows-x64/`;
  const windows = windowsArchive();
  assert.deepEqual(listing(windows), [
    `${windowsTop}README.md 644`,
    `${windowsTop}bin/ 755`,
    `${windowsTop}bin/tarnwick.exe 755`,
    ...licence(windowsTop),
  ].sort());
  const readme = readFileSync(path.join(repositoryDir, 'README.md'));
  assert.deepEqual(entry(linux, `${linuxTop}share/doc/tarnwick/README.md`).data, readme);
  assert.deepEqual(entry(windows, `${windowsTop}README.md`).data, readme);
  assert.deepEqual(entry(linux, `${linuxTop}bin/tarnwick`).data, entry(readTarball(tarball('linux')), 'package/bin/tarnwick').data);
  assert.deepEqual(entry(windows, `${windowsTop}bin/tarnwick.exe`).data, entry(readTarball(tarball('win32')), 'package/tarnwick.exe').data);
});

function extracted(t, data, name) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'tarnwick-contents-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, name);
  writeFileSync(file, data, { mode: 0o755 });
  return file;
}

const versionParts = (text) => text.split('.').map(Number);
const newer = (a, b) => {
  const [x, y] = [versionParts(a), versionParts(b)];
  for (let i = 0; i < Math.max(x.length, y.length); i += 1) if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) > (y[i] ?? 0);
  return false;
};

// Each Linux binary with the objdump that reads its architecture.
const LINUX_BINARIES = [['linux', 'x64', 'objdump'], ['linuxArm64', 'arm64', 'aarch64-linux-gnu-objdump']];

for (const [which, cpu, objdump] of LINUX_BINARIES) {
  test(`the Linux ${cpu} binary needs glibc 2.34 at most`, (t) => {
    const binary = extracted(t, entry(readTarball(tarball(which)), 'package/bin/tarnwick').data, 'tarnwick');
    const symbols = execFileSync(objdump, ['-T', binary], { encoding: 'utf8' });
    const versions = [...new Set(symbols.match(/GLIBC_[0-9.]+/g).map((v) => v.slice('GLIBC_'.length)))];
    const highest = versions.reduce((a, b) => (newer(b, a) ? b : a));
    t.diagnostic(`highest glibc symbol version: GLIBC_${highest}`);
    assert.equal(newer(highest, '2.34'), false, `needs GLIBC_${highest}:\n${symbols.split('\n').filter((l) => l.includes(highest)).join('\n')}`);
  });

  test(`the Linux ${cpu} binary needs no shared library beyond glibc`, (t) => {
    const binary = extracted(t, entry(readTarball(tarball(which)), 'package/bin/tarnwick').data, 'tarnwick');
    const dynamic = execFileSync('readelf', ['-d', binary], { encoding: 'utf8' });
    const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
    t.diagnostic(`NEEDED: ${needed.join(' ')}`);
    assert.deepEqual(needed.filter((name) => !/^(libc\.so\.6|libm\.so\.6|ld-linux-[-a-z0-9_]+\.so\.[0-9])$/.test(name)), []);
    assert.ok(needed.includes('libc.so.6'), dynamic);
  });
}

// DLLs that every Windows 10 and 11 system has in System32.
const SYSTEM_DLLS = new Set(
  ['advapi32', 'bcrypt', 'crypt32', 'kernel32', 'msvcrt', 'ntdll', 'ole32', 'secur32', 'shell32', 'user32', 'ws2_32', 'iphlpapi', 'normaliz', 'wldap32', 'shlwapi'].map((n) => `${n}.dll`),
);

test('the Windows binary is a console program that imports only system DLLs', (t) => {
  const exe = extracted(t, entry(readTarball(tarball('win32')), 'package/tarnwick.exe').data, 'tarnwick.exe');
  const headers = execFileSync('x86_64-w64-mingw32-objdump', ['-p', exe], { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.match(headers, /^Subsystem\s+00000003\s+\(Windows CUI\)$/m);
  const dlls = [...headers.matchAll(/^\s*DLL Name: (\S+)$/gm)].map((m) => m[1].toLowerCase());
  t.diagnostic(`imports: ${dlls.join(' ')}`);
  assert.ok(dlls.includes('kernel32.dll'), headers);
  assert.deepEqual(dlls.filter((dll) => !SYSTEM_DLLS.has(dll)), []);
});
