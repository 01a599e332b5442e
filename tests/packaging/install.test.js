// tarnwick installed from the tarballs with no registry, run through node_modules/.bin as an
// MCP client runs it: under this machine's node (the launcher spawns the binary) and, when
// the lockfile's newer node is installed, under that one (it replaces itself with the binary).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import {
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { openSession, requestOptions, serversDir, text } from '../interop/lib/session.js';
import {
  INITIALIZE,
  INITIALIZE_RESPONSE,
  MISSING_PACKAGE_MESSAGE,
  installFromTarballs,
  nodeRunners,
  pathFor,
  run,
} from './lib/npm.js';

// The installs every runner shares: a full one, and two that npm left without the binary.
const scratch = mkdtempSync(path.join(os.tmpdir(), 'tarnwick-install-'));
const installs = {};
before(() => {
  installs.full = installFromTarballs(path.join(scratch, 'full'));
  installs.omitted = installFromTarballs(path.join(scratch, 'omitted'), { omit: 'optional' });
  installs.musl = installFromTarballs(path.join(scratch, 'musl'), { libc: 'musl' });
});
after(() => rmSync(scratch, { recursive: true, force: true }));

const launcher = (project) => path.join(project, 'node_modules/.bin/tarnwick');
const installedBinary = () => path.join(installs.full, 'node_modules/@tarnwick/linux-x64/bin/tarnwick');

test('the install holds the launcher and only the binary of this platform', () => {
  const modules = path.join(installs.full, 'node_modules');
  assert.equal(readlinkSync(path.join(modules, '.bin/tarnwick')), '../tarnwick/bin/tarnwick.js');
  assert.deepEqual(readdirSync(path.join(modules, '@tarnwick')), ['linux-x64']);
  assert.equal(statSync(installedBinary()).mode & 0o777, 0o755);
  for (const project of [installs.omitted, installs.musl]) {
    assert.ok(existsSync(launcher(project)));
    assert.equal(existsSync(path.join(project, 'node_modules/@tarnwick')), false);
  }
});

test('installed for arm64, only the arm64 binary, which answers under qemu-user', async () => {
  const project = installFromTarballs(path.join(scratch, 'arm64'), { cpu: 'arm64' });
  const modules = path.join(project, 'node_modules');
  assert.deepEqual(readdirSync(path.join(modules, '@tarnwick')), ['linux-arm64']);
  const binary = path.join(modules, '@tarnwick/linux-arm64/bin/tarnwick');
  assert.equal(statSync(binary).mode & 0o777, 0o755);
  const result = await run('qemu-aarch64', [binary, '-p', 'x'], { input: INITIALIZE });
  assert.deepEqual(result, { stdout: INITIALIZE_RESPONSE, stderr: '', code: 0, signal: null });
});

// The process running the binary: the launcher's own (execve) or its child (spawn).
async function binaryProcess(pid, binary) {
  const exe = (id) => {
    try {
      return readlinkSync(`/proc/${id}/exe`);
    } catch {
      return undefined;
    }
  };
  for (let tries = 0; tries < 200; tries += 1) {
    if (exe(pid) === binary) return pid;
    let children = [];
    try {
      children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean);
    } catch {}
    const child = children.map(Number).find((id) => exe(id) === binary);
    if (child) return child;
    await sleep(25);
  }
  throw new Error(`no process of ${binary} under ${pid}`);
}

// A shell word that stands for `bytes` exactly, whatever they are (printf's octal escapes):
// node gives a child's arguments and environment only as text.
const shellBytes = (bytes) =>
  `"$(printf '${[...bytes].map((byte) => `\\${byte.toString(8).padStart(3, '0')}`).join('')}')"`;

const gone = async (pid) => {
  for (let tries = 0; tries < 200 && existsSync(`/proc/${pid}/exe`); tries += 1) await sleep(25);
  return !existsSync(`/proc/${pid}/exe`);
};

for (const runner of nodeRunners) {
  describe(`through node_modules/.bin/tarnwick under ${runner.name}`, () => {
    const env = () => ({ ...process.env, PATH: pathFor(runner.execPath) });

    test('an MCP session with the SDK client: stdout only JSON-RPC, exit 0 at the end of input', async () => {
      const session = await openSession(launcher(installs.full), ['-c', process.execPath, '-a', 'stdio_server.js'], {
        cwd: serversDir,
        env: { PATH: pathFor(runner.execPath) },
      });
      try {
        const { tools } = await session.client.listTools(undefined, requestOptions);
        assert.deepEqual(
          tools.map((tool) => tool.name),
          ['echo', 'add', 'repeat', 'fail', 'chatty'],
        );
        const result = await session.client.callTool({ name: 'echo', arguments: { text: 'h\u00e9 \u{1F600}' } });
        assert.deepEqual(result, text('h\u00e9 \u{1F600}'));
      } finally {
        assert.deepEqual(await session.close(), { code: 0, signal: null });
      }
      assert.deepEqual(session.errors, []);
      assert.equal(session.stderr(), '');
    });

    test('arguments, outputs and exit statuses are those of the binary run directly', async () => {
      const cases = [
        { args: ['-p', 'x'], input: INITIALIZE },
        { args: [] },
        { args: ['--help'] },
        { args: ['-t', 'soon', '-p', 'x'] },
        { args: ['-v', '-p', 'a b', '-t', '7'], input: INITIALIZE.repeat(2) },
      ];
      for (const { args, input = '' } of cases) {
        const direct = await run(installedBinary(), args, { input });
        const launched = await run(launcher(installs.full), args, { input, env: env() });
        assert.deepEqual({ ...launched, args }, { ...direct, args });
      }
      const direct = await run(installedBinary(), ['-p', 'x'], { input: INITIALIZE });
      assert.deepEqual(direct, { stdout: INITIALIZE_RESPONSE, stderr: '', code: 0, signal: null });
    });

    test(`the binary has the caller's own pipes${runner.execve ? ', in the launcher\'s own process' : ''}`, async () => {
      const child = spawn(launcher(installs.full), ['-p', 'x'], { env: env(), stdio: ['pipe', 'pipe', 'inherit'] });
      try {
        child.stdin.write(INITIALIZE);
        const [first] = await once(child.stdout, 'data');
        assert.equal(first.toString(), INITIALIZE_RESPONSE);
        const pid = await binaryProcess(child.pid, realpathSync(installedBinary()));
        assert.equal(pid === child.pid, runner.execve);
        // What the test gave the process it started (node's socket pairs), and what the
        // binary reads and writes: the same, not a copy in between.
        const streams = (id) => [0, 1].map((fd) => readlinkSync(`/proc/${id}/fd/${fd}`));
        assert.deepEqual(streams(pid), streams(child.pid));
        assert.match(streams(pid).join(), /^socket:\[\d+\],socket:\[\d+\]$/);
      } finally {
        child.stdin.end();
      }
      assert.deepEqual(await once(child, 'exit'), [0, null]);
    });

    test('an argument that is not UTF-8 is refused as the binary refuses it', async () => {
      const cases = [
        [Buffer.from('-a'), Buffer.from('caf\xe9', 'latin1')],
        [Buffer.from('-u'), Buffer.from('x'), Buffer.from([0xe2, 0x82]), Buffer.from([0xff])],
        // A byte order mark, then a byte that starts nothing; an encoded surrogate.
        [Buffer.from([0xef, 0xbb, 0xbf, 0xff])],
        [Buffer.from('-p'), Buffer.from([0xed, 0xa0, 0x80])],
        // Text passes as it is.
        [Buffer.from('-p'), Buffer.from('\ufeff\u00e9 \u{1F600}')],
      ];
      for (const argv of cases) {
        const script = `exec "$0" ${argv.map(shellBytes).join(' ')}`;
        const direct = await run('/bin/sh', ['-c', script, installedBinary()], { input: INITIALIZE });
        const launched = await run('/bin/sh', ['-c', script, launcher(installs.full)], {
          input: INITIALIZE,
          env: env(),
        });
        assert.deepEqual({ ...launched, argv }, { ...direct, argv });
      }
      const refused = await run('/bin/sh', ['-c', `exec "$0" -a ${shellBytes(cases[0][1])}`, launcher(installs.full)], {
        env: env(),
      });
      assert.deepEqual(refused, { stdout: '', stderr: 'Invalid utf8: caf\ufffd\n', code: 1, signal: null });
    });

    test('the binary gets the environment byte for byte', async () => {
      const text = ['A=1', 'B=\u00e9', 'C=x=y', 'E='].map((entry) => Buffer.from(entry));
      const cases = [
        { entries: text, replaced: runner.execve },
        // Node would read these as other text: the binary inherits them.
        { entries: [...text, Buffer.from('D=x\xffy', 'latin1')], replaced: false },
        { entries: [Buffer.from('\xe9=1', 'latin1'), ...text], replaced: false },
      ];
      for (const { entries, replaced } of cases) {
        const all = [Buffer.from(`PATH=${pathFor(runner.execPath)}`), ...entries];
        const script = `exec env -i ${all.map(shellBytes).join(' ')} "$0" -p x`;
        const child = spawn('/bin/sh', ['-c', script, launcher(installs.full)], {
          stdio: ['pipe', 'pipe', 'inherit'],
        });
        try {
          child.stdin.write(INITIALIZE);
          await once(child.stdout, 'data');
          const pid = await binaryProcess(child.pid, realpathSync(installedBinary()));
          const environment = readFileSync(`/proc/${pid}/environ`);
          assert.deepEqual(
            { entries: environment, replaced: pid === child.pid },
            { entries: Buffer.concat(all.flatMap((entry) => [entry, Buffer.from([0])])), replaced },
          );
        } finally {
          child.stdin.end();
        }
        assert.deepEqual(await once(child, 'exit'), [0, null]);
      }
    });

    test('a signal to the launcher ends the binary, and the launcher with the same signal', async () => {
      for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
        const child = spawn(launcher(installs.full), ['-c', process.execPath, '-a', 'stdio_server.js'], {
          cwd: serversDir,
          env: env(),
          stdio: ['pipe', 'ignore', 'inherit'],
        });
        const binary = await binaryProcess(child.pid, realpathSync(installedBinary()));
        const exited = once(child, 'exit');
        child.kill(signal);
        assert.deepEqual(await exited, [null, signal]);
        assert.ok(await gone(binary), `the binary (pid ${binary}) outlived ${signal}`);
        child.stdin.destroy();
      }
    });

    test('TARNWICK_BINARY_PATH names the binary to run instead', async (t) => {
      const dir = mkdtempSync(path.join(os.tmpdir(), 'tarnwick-override-'));
      t.after(() => rmSync(dir, { recursive: true, force: true }));
      writeFileSync(path.join(dir, 'report.sh'), '#!/bin/sh\nprintf "[%s]\\n" "$@"\nexit 7\n', { mode: 0o755 });
      // The program with its loader renamed to one no system has.
      const unstartable = path.join(dir, 'tarnwick');
      const loader = '/lib64/ld-linux-x86-64.so.2';
      const image = readFileSync(installedBinary());
      const at = image.indexOf(loader);
      assert.ok(at > 0, 'the binary names its loader');
      image.write('/lib64/ld-linux-x86-64.so.9', at, 'latin1');
      writeFileSync(unstartable, image, { mode: 0o755 });
      const cases = [
        ['report.sh', { stdout: '[-u]\n[a b]\n[\u00e9]\n', stderr: '', code: 7, signal: null }],
        ['missing', {
          stdout: '',
          stderr: `tarnwick: TARNWICK_BINARY_PATH names no file: ${path.join(dir, 'missing')}\n`,
          code: 1,
          signal: null,
        }],
        ['tarnwick', {
          stdout: '',
          stderr: `tarnwick: ${unstartable} cannot start here: it needs the loader ` +
            '/lib64/ld-linux-x86-64.so.9, which this system does not have.\n',
          code: 1,
          signal: null,
        }],
      ];
      for (const [override, expected] of cases) {
        const result = await run(launcher(installs.full), ['-u', 'a b', '\u00e9'], {
          cwd: dir,
          env: { ...env(), TARNWICK_BINARY_PATH: override },
        });
        assert.deepEqual({ override, ...result }, { override, ...expected });
      }
    });

    test('on a system without a binary the launcher says so and exits with 1', async (t) => {
      // The system as node reports it, changed before the launcher runs.
      const dir = mkdtempSync(path.join(os.tmpdir(), 'tarnwick-system-'));
      t.after(() => rmSync(dir, { recursive: true, force: true }));
      const pretend = (name, body) => {
        const file = path.join(dir, `${name}.cjs`);
        writeFileSync(file, body);
        return file;
      };
      const others = 'there are binaries for Linux x64 and arm64 (glibc 2.34 or later) and Windows x64. ' +
        'TARNWICK_BINARY_PATH may name a tarnwick binary built for this system.';
      const cases = [
        [pretend('darwin', "Object.defineProperty(process, 'platform', { value: 'darwin' });\n" +
          "Object.defineProperty(process, 'arch', { value: 'arm64' });\n"),
         installs.full, `tarnwick: no binary for darwin arm64: ${others}\n`],
        [pretend('arm64', "Object.defineProperty(process, 'arch', { value: 'arm64' });\n"),
         installs.full, MISSING_PACKAGE_MESSAGE.replace('linux-x64', 'linux-arm64')],
        [pretend('musl', "const report = process.report.getReport();\n" +
          'delete report.header.glibcVersionRuntime;\n' +
          'process.report.getReport = () => report;\n'),
         installs.musl, `tarnwick: no binary for Linux x64 with musl libc: ${others}\n`],
      ];
      for (const [preload, project, message] of cases) {
        const result = await run(launcher(project), ['-p', 'x'], {
          input: INITIALIZE,
          env: { ...env(), NODE_OPTIONS: `--require ${preload}` },
        });
        assert.deepEqual(result, { stdout: '', stderr: message, code: 1, signal: null });
      }
    });

    test('without the platform package the launcher says so and exits with 1', async () => {
      for (const project of [installs.omitted, installs.musl]) {
        const result = await run(launcher(project), ['-p', 'x'], { input: INITIALIZE, env: env() });
        assert.deepEqual(result, { stdout: '', stderr: MISSING_PACKAGE_MESSAGE, code: 1, signal: null });
      }
    });
  });
}
