#!/usr/bin/env node
// Runs the tarnwick binary of this system with the caller's own standard streams, so every
// message goes straight between the MCP client and the binary. Where node can replace itself
// with the binary (process.execve) it does, leaving no node process behind; otherwise the
// binary runs as a child whose exit status, or the signal that ended it, becomes this
// process's own. Node holds arguments and the environment as text: on Linux the launcher
// reads their bytes, refuses an argument that is not UTF-8 as the binary does, and lets the
// binary inherit an environment that node would alter.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const tty = require('node:tty');
const { ChildProcess, spawn } = require('node:child_process');

// One package per platform, each an optional dependency of this one.
const PLATFORM_PACKAGES = {
  'linux-x64': { name: '@tarnwick/linux-x64', binary: 'bin/tarnwick' },
  'linux-arm64': { name: '@tarnwick/linux-arm64', binary: 'bin/tarnwick' },
  'win32-x64': { name: '@tarnwick/win32-x64', binary: 'tarnwick.exe' },
};
const PLATFORMS_BUILT = 'Linux x64 and arm64 (glibc 2.34 or later) and Windows x64';
const OVERRIDE = 'TARNWICK_BINARY_PATH';
const PT_INTERP = 3;

function fail(message) {
  fs.writeSync(2, `tarnwick: ${message}\n`);
  process.exit(1);
}

// Whether this node runs on musl: only a node built against glibc reports its version.
function isMusl() {
  return process.platform === 'linux' && !process.report?.getReport().header.glibcVersionRuntime;
}

function findBinary() {
  const override = process.env[OVERRIDE];
  if (override) {
    const binary = path.resolve(override);
    if (!fs.existsSync(binary)) fail(`${OVERRIDE} names no file: ${binary}`);
    return binary;
  }
  const platform = `${process.platform}-${process.arch}`;
  const pkg = PLATFORM_PACKAGES[platform];
  const instead = `${OVERRIDE} may name a tarnwick binary built for this system.`;
  if (!pkg) fail(`no binary for ${process.platform} ${process.arch}: there are binaries for ${PLATFORMS_BUILT}. ${instead}`);
  try {
    return require.resolve(`${pkg.name}/${pkg.binary}`);
  } catch {
    if (isMusl()) fail(`no binary for Linux ${process.arch} with musl libc: there are binaries for ${PLATFORMS_BUILT}. ${instead}`);
    fail(
      `the package ${pkg.name} that holds the binary is not installed. It is an optional ` +
        'dependency of tarnwick, left out by --omit=optional (or --no-optional) and when the ' +
        `install was told another os, cpu or libc. Install tarnwick again without those, or set ${OVERRIDE}.`,
    );
  }
}

// The loader that an ELF executable asks for (PT_INTERP): null when it names none (a static
// binary), undefined when the file is not a 64-bit little-endian ELF file.
function elfInterpreter(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const header = Buffer.alloc(64);
    if (fs.readSync(fd, header, 0, 64, 0) < 64 || header.readUInt32BE(0) !== 0x7f454c46) return undefined;
    if (header[4] !== 2 || header[5] !== 1) return undefined;
    const offset = Number(header.readBigUInt64LE(32));
    const entrySize = header.readUInt16LE(54);
    const table = Buffer.alloc(entrySize * header.readUInt16LE(56));
    if (entrySize < 40 || fs.readSync(fd, table, 0, table.length, offset) < table.length) return undefined;
    for (let entry = 0; entry < table.length; entry += entrySize) {
      if (table.readUInt32LE(entry) !== PT_INTERP) continue;
      const name = Buffer.alloc(Math.min(Number(table.readBigUInt64LE(entry + 32)), 4096));
      fs.readSync(fd, name, 0, name.length, Number(table.readBigUInt64LE(entry + 8)));
      return name.toString('latin1').replace(/\0[^]*$/, '');
    }
    return null;
  } finally {
    fs.closeSync(fd);
  }
}

// The loader the binary asks for, or undefined when it cannot be read as ELF. A binary whose
// loader this system lacks (a glibc binary on musl) cannot start at all: that ends here with
// a message, where execve would abort node (before node 26) and spawn say only ENOENT.
function checkLoader(binary) {
  let interpreter;
  try {
    interpreter = elfInterpreter(binary);
  } catch {
    return undefined;
  }
  if (interpreter && !fs.existsSync(interpreter)) {
    fail(`${binary} cannot start here: it needs the loader ${interpreter}, which this system does not have.`);
  }
  return interpreter;
}

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// The entries of a /proc file of NUL-ended strings, as bytes; undefined when it cannot be read.
function procEntries(name) {
  let bytes;
  try {
    bytes = fs.readFileSync(`/proc/self/${name}`);
  } catch {
    return undefined;
  }
  const entries = [];
  for (let start = 0; start < bytes.length; ) {
    let end = bytes.indexOf(0, start);
    if (end < 0) end = bytes.length;
    entries.push(bytes.subarray(start, end));
    start = end + 1;
  }
  return entries;
}

// As the binary shows an argument: each invalid part as U+FFFD, a leading BOM kept.
const lossyText = new TextDecoder('utf-8', { ignoreBOM: true });
const strictText = new TextDecoder('utf-8', { ignoreBOM: true, fatal: true });

function isUtf8(bytes) {
  try {
    strictText.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// The bytes of this process's arguments after the script, when the command line still holds
// them (node's own options stand before the script; a changed process title leaves no
// trustworthy copy, which the comparison with process.argv finds).
function argumentBytes(args) {
  const entries = procEntries('cmdline');
  if (entries === undefined || entries.length < args.length) return undefined;
  const tail = entries.slice(entries.length - args.length);
  return tail.every((bytes, i) => lossyText.decode(bytes) === args[i]) ? tail : undefined;
}

// Node reads an argument that is not UTF-8 with U+FFFD in place of its invalid parts, so the
// binary would run with other text; it refuses such an argument, and so does this, in its
// words and with its status.
function refuseArgumentsThatAreNotUtf8(args) {
  const bytes = argumentBytes(args) ?? [];
  const invalid = bytes.find((argument) => !isUtf8(argument));
  if (invalid === undefined) return;
  fs.writeSync(2, `Invalid utf8: ${lossyText.decode(invalid)}\n`);
  process.exit(1);
}

// Whether process.env gives back the environment this process started with, entry for entry
// and in order: node reads names and values as UTF-8, so one that is not, a repeated name or an
// entry without "=" would reach the binary altered, or not at all, through process.env.
function environmentIsText() {
  const entries = procEntries('environ');
  if (entries === undefined) return false;
  const rebuilt = Object.entries(process.env).map(([name, value]) => `${name}=${value}`);
  return (
    entries.length === rebuilt.length &&
    entries.every((bytes, i) => isUtf8(bytes) && lossyText.decode(bytes) === rebuilt[i])
  );
}

// Becomes the binary: same process, same standard streams. Node before 26 aborts on a failed
// execve, which is why the file and its loader are checked first. execve takes the environment
// as text, so it is used only where that text is the environment itself.
function replaceProcess(binary, args) {
  try {
    process.execve(binary, [binary, ...args], process.env);
  } catch {
    // Node 26 and later report a failed execve: the child below tells why.
  }
}

// Starts the binary. On POSIX systems it is started without an environment of its own, so it
// inherits this process's as it is: node's spawn always gives one rebuilt from process.env,
// altered where it was not UTF-8.
function startChild(binary, args, windowsHide) {
  if (process.platform === 'win32') return spawn(binary, args, { stdio: 'inherit', windowsHide });
  const child = new ChildProcess();
  child.spawn({ file: binary, args: [binary, ...args], stdio: 'inherit' });
  return child;
}

function runChild(binary, args) {
  // Without a console of our own, Windows would open a console window for the binary.
  const hasTerminal = [0, 1, 2].some((fd) => tty.isatty(fd));
  const child = startChild(binary, args, !hasTerminal);
  // Signals sent to this process go on to the binary; its end decides ours. Windows has no
  // signals to pass on: there the binary is ended.
  const windows = process.platform === 'win32';
  const forwarded = windows ? ['SIGINT', 'SIGBREAK', 'SIGHUP'] : ['SIGINT', 'SIGTERM', 'SIGHUP'];
  const forward = (signal) => (windows ? child.kill() : child.kill(signal));
  for (const signal of forwarded) process.on(signal, forward);
  child.on('error', (error) => fail(`cannot start ${binary}: ${error.message}`));
  child.on('exit', (code, signal) => {
    if (signal === null) process.exit(code);
    for (const name of forwarded) process.off(name, forward);
    process.kill(process.pid, signal);
    // A signal that node ignores (SIGPIPE) leaves it running: end as a shell reports it.
    process.exit(128 + (os.constants.signals[signal] ?? 0));
  });
}

const binary = findBinary();
const args = process.argv.slice(2);
if (process.platform !== 'win32') {
  refuseArgumentsThatAreNotUtf8(args);
  const interpreter = checkLoader(binary);
  if (
    interpreter !== undefined &&
    typeof process.execve === 'function' &&
    isExecutable(binary) &&
    environmentIsText()
  ) {
    replaceProcess(binary, args);
  }
}
runChild(binary, args);
