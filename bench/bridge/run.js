#!/usr/bin/env node
'use strict';
// Runs the bridge benchmark: every mode against a direct exchange, Tarnwick and the npm
// bridges, interleaved run by run, and prints medians with their ratios to the direct figure
// and the verdict on each target. See bench/README.md, "Bridge benchmark".

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const HERE = __dirname;
const NODE = process.execPath;
const MODES = ['http', 'sse', 'stdio', 'pipe'];
// Measured only when asked for (--modes): HTTP against a server that keeps sessions.
const EXTRA_MODES = ['session'];
const TARGETS = ['direct', 'tarnwick', 'tarnwick-before', 'bare-relay', 'node-relay', 'mcp-remote', 'supergateway'];
// The reference relays run over STDIO and the pipe only.
const RELAYS = ['bare-relay', 'node-relay'];
const NPM_BRIDGES = ['mcp-remote', 'supergateway'];
const HUGE_SIZE = 100 * 1000 * 1000;
const { SHAPES, LINE_FEEDS_IN_TEXT } = require('./shapes');

const USAGE = `usage: run.js [options]
  --quick              one run with fewer calls (a few minutes); default: 3 runs, full counts
  --runs N             runs per mode and target (medians are taken over them)
  --modes LIST         comma-separated, from ${[...MODES, ...EXTRA_MODES].join(',')} (default: ${MODES.join(',')})
  --targets LIST       comma-separated, from ${TARGETS.join(',')} (default: all)
  --tarnwick PATH      the program to measure (default: build/bench-rel/src/main/tarnwick)
  --before PATH        an earlier build of it, measured as target tarnwick-before in the same
                       interleaved runs (with --shapes: before → after in each row)
  --bare-relay PATH    the store-and-forward relay (default: build/bench-rel/bare_relay)
  --small N, --big N   small calls and 5 MB calls per session
  --endurance N        small calls of the endurance check (0: skip it)
  --no-huge            skip the 100 MB result check
  --shapes LIST        shape families (shapes.js; "all" for every one): large results of each
                       family instead of the plain text, no small calls, no 100 MB or endurance
                       runs; one table of ratios per family
  --big-size N         bytes of each large result (default 5000000)
  --out DIR            where results.json and results.md go (default: build/bench-bridge)
(run.sh also takes --no-build: measure the program as it is built)`;

function parseOptions(argv) {
  const o = {
    runs: 3,
    modes: MODES,
    targets: TARGETS,
    tarnwick: path.resolve(HERE, '../../build/bench-rel/src/main/tarnwick'),
    bareRelay: path.resolve(HERE, '../../build/bench-rel/bare_relay'),
    small: 2000,
    big: 20,
    bigSize: 5000000,
    warmup: 200,
    warmupBig: 2,
    endurance: 100000,
    huge: true,
    out: path.resolve(HERE, '../../build/bench-bridge'),
  };
  const given = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--quick') o.quick = true;
    else if (a === '--no-huge') o.huge = false;
    else if (a === '--runs') given.runs = Number(value());
    else if (a === '--modes') o.modes = value().split(',');
    else if (a === '--targets') o.targets = value().split(',');
    else if (a === '--tarnwick') o.tarnwick = path.resolve(value());
    else if (a === '--before') o.before = path.resolve(value());
    else if (a === '--bare-relay') o.bareRelay = path.resolve(value());
    else if (a === '--small') given.small = Number(value());
    else if (a === '--big') given.big = Number(value());
    else if (a === '--big-size') o.bigSize = Number(value());
    else if (a === '--shapes') o.shapes = ((list) => (list === 'all' ? SHAPES : list.split(',')))(value());
    else if (a === '--endurance') given.endurance = Number(value());
    else if (a === '--out') o.out = path.resolve(value());
    else if (a === '--help' || a === '-h') {
      console.log(USAGE);
      process.exit(0);
    } else throw new Error(`unknown option ${a}\n${USAGE}`);
  }
  if (o.quick) Object.assign(o, { runs: 1, small: 500, big: 5, warmup: 50, warmupBig: 1, endurance: 10000 });
  Object.assign(o, given);
  for (const m of o.modes) if (!MODES.includes(m) && !EXTRA_MODES.includes(m)) throw new Error(`unknown mode ${m}`);
  for (const t of o.targets) if (!TARGETS.includes(t)) throw new Error(`unknown target ${t}`);
  if (!o.targets.includes('direct')) o.targets = ['direct', ...o.targets];
  for (const shape of o.shapes || []) if (!SHAPES.includes(shape)) throw new Error(`unknown shape ${shape}`);
  if (o.shapes) Object.assign(o, { warmup: 0, small: 0, warmupBig: Math.max(1, given.warmupBig || o.warmupBig), endurance: 0, huge: false });
  return o;
}

// ---------------------------------------------------------------- fixture and sessions

function startFixture(dir) {
  const socket = path.join(dir, 'fixture.sock');
  const child = spawn(NODE, [path.join(HERE, 'fixture.js'), '--http', '--socket', socket], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`the fixture exited with status ${code}`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      const ready = JSON.parse(line);
      resolve({ child, port: ready.port, socket: ready.socket, stop: () => child.stdin.end() });
    });
  });
}

// What the load client is given for one mode and target, or null when it does not apply.
function peerArgs(mode, target, ctx) {
  const paths = { sse: '/mcp/events', session: '/mcp/session' };
  const url = `http://127.0.0.1:${ctx.fixture.port}${paths[mode] ?? '/mcp'}`;
  if (mode === 'session') mode = 'http';
  const fixtureStdio = `${path.join(HERE, 'fixture.js')} --stdio`;
  const stdio = (argv) => ['--peer', 'stdio', '--spawn', JSON.stringify(argv)];
  if (target === 'direct') {
    if (mode === 'http' || mode === 'sse') return ['--peer', 'http', '--url', url];
    if (mode === 'stdio') return stdio([NODE, ...fixtureStdio.split(' ')]);
    return ['--peer', 'pipe', '--socket', ctx.fixture.socket];
  }
  if (target === 'tarnwick' || target === 'tarnwick-before') {
    const program = target === 'tarnwick' ? ctx.tarnwick : ctx.before;
    if (mode === 'http' || mode === 'sse') return stdio([program, '-u', url]);
    if (mode === 'stdio') return stdio([program, '-c', NODE, '-a', fixtureStdio]);
    return stdio([program, '-p', ctx.fixture.socket]);
  }
  if (RELAYS.includes(target)) {
    if (mode === 'http' || mode === 'sse') return null;
    const relay = target === 'bare-relay' ? [ctx.bareRelay] : [NODE, path.join(HERE, 'node_relay.js')];
    if (mode === 'stdio') return stdio([...relay, '-c', NODE, ...fixtureStdio.split(' ')]);
    return stdio([...relay, '-p', ctx.fixture.socket]);
  }
  if (mode !== 'http' && mode !== 'sse') return null; // the npm bridges speak HTTP upstream only
  const home = ['--home', ctx.home]; // mcp-remote keeps its state under $HOME/.mcp-auth
  if (target === 'mcp-remote') {
    return [...stdio([NODE, path.join(HERE, 'node_modules/mcp-remote/dist/proxy.js'), url, '--transport', 'http-only', '--silent']), ...home];
  }
  return [...stdio([NODE, path.join(HERE, 'node_modules/supergateway/dist/index.js'), '--streamableHttp', url, '--logLevel', 'none']), ...home];
}

function runClient(args, timeoutMs) {
  return new Promise((resolve) => {
    const child = spawn(NODE, [path.join(HERE, 'client.js'), ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (c) => (out += c));
    const timer = setTimeout(() => child.kill('SIGTERM'), timeoutMs);
    child.on('exit', () => {
      clearTimeout(timer);
      try {
        resolve(JSON.parse(out.trim().split('\n').pop()));
      } catch {
        resolve({ ok: false, error: `no result from the load client (timed out after ${timeoutMs / 1000} s?)` });
      }
    });
  });
}

function sessionArgs(o, counts) {
  const c = { warmup: o.warmup, warmupBig: o.warmupBig, small: o.small, big: o.big, bigSize: o.bigSize, endurance: 0, ...counts };
  const args = ['--warmup', c.warmup, '--warmup-big', c.warmupBig, '--small', c.small, '--big', c.big, '--big-size', c.bigSize, '--endurance', c.endurance].map(String);
  return c.shape ? [...args, '--shape', c.shape] : args;
}

// ---------------------------------------------------------------- figures

function median(values) {
  const v = values.filter((x) => typeof x === 'number' && Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return null;
  const m = Math.floor(v.length / 2);
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

const METRICS = ['initMs', 'smallRps', 'p50Ms', 'p99Ms', 'bigMBps', 'rssIdleKiB', 'hwmKiB', 'cpuUsPerSmall', 'cpuMsPerBig'];

function summarize(sessions) {
  const ok = sessions.filter((s) => s.ok);
  const s = { runs: sessions.length, ok: ok.length, errors: sessions.filter((x) => !x.ok).map((x) => x.error) };
  for (const m of METRICS) s[m] = median(ok.map((x) => x[m]));
  return s;
}

const fmt = (x, digits = 1) => (x === null || x === undefined ? '–' : x.toFixed(digits));
const ratio = (a, b) => (a === null || b === null || !b ? null : a / b);
const fmtRatio = (r) => (r === null ? '' : ` (${r.toFixed(2)}×)`);
const MiB = (kib) => (kib === null || kib === undefined ? null : kib / 1024);

function modeTable(mode, summary, targets) {
  const direct = summary.direct;
  const lines = [
    `### ${MODE_TITLES[mode]}`,
    '',
    '| | initialize ms | small calls/s (× direct) | p50 ms | p99 ms | 5 MB results MB/s (× direct) | idle RSS MiB | peak RSS MiB | bridge CPU µs per small call | bridge CPU ms per 5 MB call | runs ok |',
    '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|',
  ];
  for (const t of targets) {
    const s = summary[t];
    if (!s) continue;
    const rss = t === 'direct' ? ' |  |  | ' : `${fmt(MiB(s.rssIdleKiB))} | ${fmt(MiB(s.hwmKiB))} | ${fmt(s.cpuUsPerSmall, 0)} | ${fmt(s.cpuMsPerBig)}`;
    lines.push(
      `| ${t} | ${fmt(s.initMs)} | ${fmt(s.smallRps, 0)}${t === 'direct' ? '' : fmtRatio(ratio(s.smallRps, direct.smallRps))} | ${fmt(s.p50Ms, 3)} | ${fmt(s.p99Ms, 3)} | ${fmt(s.bigMBps)}${t === 'direct' ? '' : fmtRatio(ratio(s.bigMBps, direct.bigMBps))} | ${rss} | ${s.ok}/${s.runs} |`,
    );
  }
  for (const t of targets) for (const e of (summary[t] && summary[t].errors) || []) lines.push('', `${t} failed: ${e}`);
  return lines.join('\n');
}

const MODE_TITLES = {
  http: 'HTTP, JSON answers',
  sse: 'HTTP, event-stream answers',
  stdio: 'STDIO (upstream is a child process)',
  pipe: 'Named pipe (Unix socket, one connection per request)',
  session: 'HTTP, JSON answers, a server that keeps sessions',
};

// Each check: [description, value text, true/false/null (not measured)].
function checks(results, o) {
  const out = [];
  const add = (what, value, pass) => out.push({ what, value, pass });
  for (const mode of o.modes) {
    const s = results.summary[mode];
    const tw = s.tarnwick;
    if (!tw) continue;
    const d = s.direct;
    const npm = NPM_BRIDGES.map((b) => s[b]).filter(Boolean);
    const best = (k) => (npm.length ? Math.max(...npm.map((x) => x[k] || 0)) : null);
    const check = (what, a, b, factor) => {
      const r = ratio(a, b);
      add(`${mode}: ${what} ≥ ${factor}×`, r === null ? 'not measured' : `${r.toFixed(2)}×`, r === null ? null : r >= factor);
    };
    const http = mode === 'http' || mode === 'sse' || mode === 'session';
    check('small calls vs direct', tw.smallRps, d.smallRps, http ? 0.8 : 0.5);
    if (!http) {
      if (s['bare-relay']) check('5 MB results vs bare store-and-forward relay', tw.bigMBps, s['bare-relay'].bigMBps, 0.9);
      if (s['node-relay']) check('5 MB results vs node parse+stringify relay', tw.bigMBps, s['node-relay'].bigMBps, 3);
    }
    if (http) {
      check('small calls vs better npm bridge', tw.smallRps, best('smallRps'), 3);
      check('5 MB results vs direct', tw.bigMBps, d.bigMBps, 0.8);
      check('5 MB results vs better npm bridge', tw.bigMBps, best('bigMBps'), 2.5);
    }
    add(`${mode}: initialize within 10 ms of spawn`, `${fmt(tw.initMs)} ms`, tw.initMs === null ? null : tw.initMs <= 10);
    add(`${mode}: peak RSS ≤ 25 MiB`, `${fmt(MiB(tw.hwmKiB))} MiB`, tw.hwmKiB === null ? null : tw.hwmKiB <= 25 * 1024);
  }
  if (results.tarnwickSpawnInitMs.length) {
    const init = median(results.tarnwickSpawnInitMs);
    const floor = median(results.spawnFloorMs);
    add(
      'initialize within 10 ms of spawn, 21 spawns per run timed like the floor',
      `${fmt(init, 2)} ms (floor ${fmt(floor, 2)} ms, +${fmt(init - floor, 2)} ms)`,
      init <= 10,
    );
  }
  for (const [mode, r] of Object.entries(results.huge)) {
    const limit = (4 * HUGE_SIZE) / 1024;
    add(`${mode}: 100 MB result, peak RSS ≤ 4× its size`, r.ok ? `${fmt(MiB(r.hwmKiB))} MiB` : `failed: ${r.error}`, r.ok ? r.hwmKiB <= limit : false);
  }
  for (const [mode, r] of Object.entries(results.endurance)) {
    const grew = r.ok ? r.rssAfterKiB - r.rssWarmKiB : null;
    add(
      `${mode}: ${o.endurance} small calls, RSS within 1 MiB of warm-up`,
      r.ok ? `${fmt(MiB(r.rssWarmKiB))} → ${fmt(MiB(r.rssAfterKiB))} MiB (${grew >= 0 ? '+' : ''}${grew} KiB), ${fmt(r.enduranceRps, 0)} calls/s` : `failed: ${r.error}`,
      r.ok ? Math.abs(grew) <= 1024 : false,
    );
  }
  return out;
}

// One row per family and mode: each target's MB/s and Tarnwick's ratios with their goals.
function shapeReport(results, o) {
  const lines = [
    `# Shape families — ${results.date}`,
    '',
    `${os.cpus().length} cores, load average at start ${results.loadAverage.map((x) => x.toFixed(2)).join(' ')}; ` +
      `${o.runs} interleaved run(s), medians; per session ${o.warmupBig} warm-up and ${o.big} timed calls of about ${o.bigSize} bytes.`,
    '',
    `| family | MB | mode | direct MB/s | Tarnwick MB/s | bare relay MB/s | node relay MB/s | ÷ bare relay (≥ 0.9) | ÷ node relay (≥ 3) | ÷ direct (HTTP ≥ 0.9) | CPU ms per call (${o.before ? 'Tarnwick before / after' : 'Tarnwick'} / bare / node) | peak RSS MiB (Tarnwick) | runs ok |`,
    '|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---|',
  ];
  const r2 = (x) => (x === null ? '' : `${x.toFixed(2)}×`);
  for (const shape of o.shapes) {
    for (const mode of o.modes) {
      if (!(results.shapeSessions[shape] || {})[mode]) continue;
      const s = (results.shapes[shape] || {})[mode] || {};
      const v = (t, k) => (s[t] ? s[t][k] : null);
      // With an earlier build measured beside it: "before → after".
      const both = (f) => (s['tarnwick-before'] ? `${f('tarnwick-before')} → ${f('tarnwick')}` : f('tarnwick'));
      const http = mode === 'http' || mode === 'sse';
      const bytes = median(Object.values(results.shapeSessions[shape][mode] || {}).flat().map((x) => x.bigBytes));
      const ok = Object.entries(s).map(([t, x]) => `${t} ${x.ok}/${x.runs}`).join(', ');
      lines.push(
        `| ${shape} | ${fmt(bytes / 1e6, 2)} | ${mode} | ${fmt(v('direct', 'bigMBps'))} | ${both((t) => fmt(v(t, 'bigMBps')))} | ${http ? '' : fmt(v('bare-relay', 'bigMBps'))} | ${http ? '' : fmt(v('node-relay', 'bigMBps'))} | ` +
          `${http ? '' : both((t) => r2(ratio(v(t, 'bigMBps'), v('bare-relay', 'bigMBps'))))} | ${http ? '' : both((t) => r2(ratio(v(t, 'bigMBps'), v('node-relay', 'bigMBps'))))} | ` +
          `${both((t) => r2(ratio(v(t, 'bigMBps'), v('direct', 'bigMBps'))))} | ${['tarnwick-before', 'tarnwick', 'bare-relay', 'node-relay'].filter((t) => s[t]).map((t) => fmt(v(t, 'cpuMsPerBig'))).join(' / ')} | ${both((t) => fmt(MiB(v(t, 'hwmKiB'))))} | ${ok} |`,
      );
    }
  }
  for (const [shape, modes] of Object.entries(results.shapes)) {
    for (const [mode, targets] of Object.entries(modes)) for (const [t, x] of Object.entries(targets)) for (const e of x.errors) lines.push('', `${shape} ${mode} ${t} failed: ${e}`);
  }
  return lines.join('\n') + '\n';
}

function report(results, o) {
  const parts = [
    `# Bridge benchmark — ${results.date}`,
    '',
    `${os.cpus().length} cores, load average at start ${results.loadAverage.map((x) => x.toFixed(2)).join(' ')}; ` +
      `${o.runs} run(s), medians; per session: ${o.warmup} small + ${o.warmupBig} large warm-up calls, ` +
      `${o.small} small calls, ${o.big} calls of ${o.bigSize} bytes.`,
    '',
    `Spawn floor (spawning cat, which echoes the initialize line, until its answer): median ${fmt(median(results.spawnFloorMs), 2)} ms. ` +
      'Direct rows: initialize is one round trip to the fixture (STDIO: spawning the node fixture), no bridge.',
  ];
  if (results.loadAverage[0] > 1.0) {
    parts.push('', `**The machine was busy (load average ${results.loadAverage[0].toFixed(2)} on ${os.cpus().length} cores): the figures are noisy; run again when it is quiet.**`);
  }
  if (!results.tarnwickPresent) parts.push('', `Tarnwick not measured: ${o.tarnwick} does not exist.`);
  for (const mode of o.modes) parts.push('', modeTable(mode, results.summary[mode], o.targets));
  const c = checks(results, o);
  if (c.length) {
    parts.push('', '### Targets (Tarnwick)', '', '| target | measured | verdict |', '|---|---|---|');
    for (const x of c) parts.push(`| ${x.what} | ${x.value} | ${x.pass === null ? 'n/a' : x.pass ? 'met' : 'NOT met'} |`);
  }
  return parts.join('\n') + '\n';
}

// ---------------------------------------------------------------- main

async function main() {
  const o = parseOptions(process.argv.slice(2));
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'bridge-bench-'));
  const home = path.join(tmp, 'home');
  fs.mkdirSync(home);
  fs.mkdirSync(o.out, { recursive: true });
  const tarnwickPresent = fs.existsSync(o.tarnwick);
  if (o.before && !o.targets.includes('tarnwick-before')) o.targets.push('tarnwick-before');
  const targets = o.targets.filter(
    (t) => (t !== 'tarnwick' || tarnwickPresent) && (t !== 'bare-relay' || fs.existsSync(o.bareRelay)) && (t !== 'tarnwick-before' || (o.before && fs.existsSync(o.before))),
  );
  const fixture = await startFixture(tmp);
  const ctx = { fixture, home, tarnwick: o.tarnwick, before: o.before, bareRelay: o.bareRelay };
  const results = { date: new Date().toISOString(), loadAverage: os.loadavg(), options: o, tarnwickPresent, spawnFloorMs: [], tarnwickSpawnInitMs: [], sessions: {}, summary: {}, huge: {}, endurance: {} };
  const log = (text) => process.stderr.write(text + '\n');
  const sessionTimeout = 900000;

  try {
    if (o.shapes) {
      results.shapes = {};
      results.shapeSessions = {};
      for (let run = 0; run < o.runs; run++) {
        for (const shape of o.shapes) {
          for (const mode of o.modes) {
            const order = targets.map((_, i) => targets[(i + run) % targets.length]);
            for (const target of order) {
              const args = peerArgs(mode, target, ctx);
              // STDIO and the pipe frame messages by line feeds: a pretty-printed result
              // cannot be sent over them.
              if (!args || (LINE_FEEDS_IN_TEXT.includes(shape) && (mode === 'stdio' || mode === 'pipe'))) continue;
              const escape = target.startsWith('tarnwick') && (mode === 'http' || mode === 'sse') ? ['--escape-texts', '1'] : [];
              const r = await runClient([...args, ...escape, ...sessionArgs(o, { shape })], sessionTimeout);
              ((results.shapeSessions[shape] ??= {})[mode] ??= {})[target] ??= [];
              results.shapeSessions[shape][mode][target].push(r);
              log(`run ${run + 1}/${o.runs} ${shape} ${mode} ${target}: ${r.ok ? `${fmt(r.bigMBps)} MB/s, ${fmt(r.cpuMsPerBig)} ms CPU per call` : `FAILED: ${r.error}`}`);
            }
          }
        }
      }
      for (const [shape, modes] of Object.entries(results.shapeSessions)) {
        results.shapes[shape] = {};
        for (const [mode, sessions] of Object.entries(modes)) {
          results.shapes[shape][mode] = {};
          for (const [t, list] of Object.entries(sessions)) results.shapes[shape][mode][t] = summarize(list);
        }
      }
    }
    for (let run = 0; run < (o.shapes ? 0 : o.runs); run++) {
      const floor = await runClient(['--peer', 'spawn-floor', '--spawn', '["cat"]'], 60000);
      if (floor.ok) results.spawnFloorMs.push(floor.spawnFloorMs);
      if (tarnwickPresent && targets.includes('tarnwick')) {
        // Tarnwick's initialize timed like the floor: many spawns, not one per session.
        // Over HTTP the answer needs no upstream, so the URL is never contacted.
        const spawnArgv = JSON.stringify([o.tarnwick, '-u', `http://127.0.0.1:${fixture.port}/mcp`]);
        const init = await runClient(['--peer', 'spawn-floor', '--spawn', spawnArgv], 60000);
        if (init.ok) results.tarnwickSpawnInitMs.push(init.spawnFloorMs);
      }
      for (const mode of o.modes) {
        // Rotate the order every run, so no target always goes first after a quiet spell.
        const order = targets.map((_, i) => targets[(i + run) % targets.length]);
        for (const target of order) {
          const args = peerArgs(mode, target, ctx);
          if (!args) continue;
          const logFile = path.join(tmp, `${mode}-${target}.stderr`);
          const r = await runClient([...args, '--log', logFile, ...sessionArgs(o, {})], sessionTimeout);
          if (!r.ok && fs.existsSync(logFile)) r.stderr = fs.readFileSync(logFile, 'utf8').slice(-2000);
          ((results.sessions[mode] ??= {})[target] ??= []).push(r);
          log(`run ${run + 1}/${o.runs} ${mode} ${target}: ${r.ok ? `${fmt(r.smallRps, 0)} calls/s, ${fmt(r.bigMBps)} MB/s, init ${fmt(r.initMs)} ms` : `FAILED: ${r.error}`}`);
        }
      }
    }
    for (const mode of o.modes) {
      results.summary[mode] = {};
      for (const [t, sessions] of Object.entries(results.sessions[mode] || {})) results.summary[mode][t] = summarize(sessions);
    }
    if (tarnwickPresent && targets.includes('tarnwick') && !o.shapes) {
      for (const mode of o.modes) {
        if (o.huge) {
          const args = peerArgs(mode, 'tarnwick', ctx);
          const r = await runClient([...args, ...sessionArgs(o, { warmup: 10, warmupBig: 0, small: 0, big: 1, bigSize: HUGE_SIZE })], sessionTimeout);
          results.huge[mode] = r;
          log(`100 MB ${mode} tarnwick: ${r.ok ? `peak ${fmt(MiB(r.hwmKiB))} MiB, ${fmt(r.bigMBps)} MB/s` : `FAILED: ${r.error}`}`);
        }
        if (o.endurance > 0) {
          const args = peerArgs(mode, 'tarnwick', ctx);
          const r = await runClient([...args, ...sessionArgs(o, { warmup: 1000, warmupBig: 0, small: 0, big: 0, endurance: o.endurance })], sessionTimeout);
          results.endurance[mode] = r;
          log(`endurance ${mode} tarnwick: ${r.ok ? `RSS ${r.rssWarmKiB} → ${r.rssAfterKiB} KiB` : `FAILED: ${r.error}`}`);
        }
      }
    }
  } finally {
    fixture.stop();
  }

  const text = o.shapes ? shapeReport(results, o) : report(results, o);
  fs.writeFileSync(path.join(o.out, 'results.json'), JSON.stringify(results, null, 2) + '\n');
  fs.writeFileSync(path.join(o.out, 'results.md'), text);
  process.stdout.write(text);
  process.stderr.write(`\nresults: ${path.join(o.out, 'results.md')} and results.json\n`);
  fs.rmSync(tmp, { recursive: true, force: true });
}

main().catch((e) => {
  process.stderr.write(`${e.message}\n`);
  process.exit(1);
});
