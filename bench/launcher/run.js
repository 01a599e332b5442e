// Start-up cost of the npm launcher: the time from starting a command to its exit, with one
// initialize request on standard input (answered by the program itself), for the binary run
// directly, through node_modules/.bin/tarnwick under this node (spawn) and under the node 22
// of tests/packaging's lockfile (execve), and optionally through `npx -y tarnwick@<version>`
// against a loopback registry with a warm cache. The variants take turns, so that load on
// the machine falls on all alike. Also the memory that stays for a session (RSS summed over
// the launcher and the binary while both run).
//
//   scripts/package.sh && node bench/launcher/run.js [--runs 200] [--npx] [--dist DIR]
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '200' },
    npx: { type: 'boolean', default: false },
    dist: { type: 'string', default: path.join(root, 'dist') },
  },
});
process.env.TARNWICK_DIST = path.resolve(values.dist);
process.env.TARNWICK_VERSION ??= readFileSync(path.join(root, 'build/release/tarnwick-version.txt'), 'utf8').trim();
const { INITIALIZE, execveNode, installFromTarballs, npmEnvironment, pathFor, tarball, version } = await import(
  '../../tests/packaging/lib/npm.js'
);
const { startRegistry } = await import('../../tests/packaging/lib/registry.js');

const scratch = mkdtempSync(path.join(os.tmpdir(), 'tarnwick-launcher-bench-'));
const project = installFromTarballs(scratch);
const launcher = path.join(project, 'node_modules/.bin/tarnwick');
const binary = path.join(project, 'node_modules/@tarnwick/linux-x64/bin/tarnwick');

const variants = [
  { name: 'binary directly', command: binary, args: [], env: process.env },
  { name: `launcher, node ${process.version} (spawn)`, command: launcher, args: [], env: { ...process.env, PATH: pathFor(process.execPath) } },
];
if (execveNode) {
  variants.push({ name: 'launcher, node 22.24 (execve)', command: launcher, args: [], env: { ...process.env, PATH: pathFor(execveNode) } });
}
let registry;
if (values.npx) {
  registry = await startRegistry([tarball('main'), tarball('linux'), tarball('win32')]);
  const env = { ...npmEnvironment(path.join(scratch, 'npx'), { registry: registry.url }), PATH: pathFor(process.execPath) };
  variants.push({ name: 'npx -y tarnwick@version, warm cache', command: 'npx', args: ['-y', `tarnwick@${version}`], env });
}

async function timeOnce({ command, args, env }) {
  const started = process.hrtime.bigint();
  const child = spawn(command, [...args, '-p', 'x'], { env, stdio: ['pipe', 'ignore', 'inherit'] });
  child.stdin.end(INITIALIZE);
  const [code] = await once(child, 'exit');
  if (code !== 0) throw new Error(`${command} exited with ${code}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const kib = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);

// RSS of the processes that stay for a session: the started one and its children.
async function sessionMemory({ command, args, env }) {
  const child = spawn(command, [...args, '-p', 'x'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdin.write(INITIALIZE);
  await once(child.stdout, 'data');
  const tree = (pid) => {
    let children = [];
    try {
      children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
    } catch {}
    return [pid, ...children.flatMap(tree)];
  };
  const pids = tree(child.pid);
  const names = pids.map((pid) => path.basename(readlinkSync(`/proc/${pid}/exe`)));
  const total = pids.reduce((sum, pid) => sum + kib(pid), 0);
  child.stdin.end();
  await once(child, 'exit');
  return { names, total };
}

const runs = Number(values.runs);
for (const variant of variants) await timeOnce(variant); // warm the page cache and npx's cache
const times = variants.map(() => []);
for (let i = 0; i < runs; i += 1) {
  for (const [index, variant] of variants.entries()) times[index].push(await timeOnce(variant));
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const direct = quantile([...times[0]].sort((a, b) => a - b), 0.5);
console.log(`${runs} runs each, one initialize request, -p x; milliseconds from start to exit`);
console.log('variant'.padEnd(42), 'min'.padStart(7), 'median'.padStart(7), 'p90'.padStart(7), 'added'.padStart(7), '  resident for the session');
for (const [index, variant] of variants.entries()) {
  const sorted = [...times[index]].sort((a, b) => a - b);
  const memory = await sessionMemory(variant);
  const median = quantile(sorted, 0.5);
  console.log(
    variant.name.padEnd(42),
    sorted[0].toFixed(1).padStart(7),
    median.toFixed(1).padStart(7),
    quantile(sorted, 0.9).toFixed(1).padStart(7),
    (median - direct).toFixed(1).padStart(7),
    ` ${(memory.total / 1024).toFixed(1)} MiB (${memory.names.join(', ')})`,
  );
}
await registry?.close();
rmSync(scratch, { recursive: true, force: true });
