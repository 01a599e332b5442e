#!/usr/bin/env node
// Makes the npm packages from the built binaries: the tarnwick package (the launcher, its
// optional dependencies pinned to this version) and one package per platform binary given,
// each packed by `npm pack` into the output folder.
//
//   node make_packages.js --version 1.0.0 --out dist [--linux-x64 FILE] [--win32-x64 FILE]
//
// Every folder beside this script is a package template: a package.json without a version
// and, for a platform, the binary's place as the only entry of "files".
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

const TEMPLATES = __dirname;
const REPOSITORY = path.resolve(__dirname, '../..');
const MAIN = 'tarnwick';
const LICENCE = path.join(REPOSITORY, 'LICENSE');

function readTemplate(folder) {
  return JSON.parse(fs.readFileSync(path.join(TEMPLATES, folder, 'package.json'), 'utf8'));
}

const platforms = fs
  .readdirSync(TEMPLATES, { withFileTypes: true })
  .filter((entry) => entry.isDirectory() && entry.name !== MAIN)
  .map((entry) => entry.name);

function parseCommandLine() {
  const options = { version: { type: 'string' }, out: { type: 'string' } };
  for (const platform of platforms) options[platform] = { type: 'string' };
  const { values } = parseArgs({ options });
  if (!values.version || !values.out) {
    throw new Error(`usage: make_packages.js --version V --out DIR ${platforms.map((p) => `[--${p} FILE]`).join(' ')}`);
  }
  return values;
}

function writeManifest(stage, manifest) {
  fs.mkdirSync(stage, { recursive: true });
  fs.writeFileSync(path.join(stage, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
}

function copyInto(stage, source, relative, mode) {
  const target = path.join(stage, relative);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.copyFileSync(source, target);
  fs.chmodSync(target, mode);
}

// The manifest with the version first after the name, as npm writes it.
function versioned(template, version) {
  const { name, ...rest } = template;
  return { name, version, ...rest };
}

function stageMain(stage, version) {
  const template = readTemplate(MAIN);
  const pinned = Object.keys(template.optionalDependencies);
  const expected = platforms.map((platform) => readTemplate(platform).name);
  if (pinned.sort().join() !== expected.sort().join()) {
    throw new Error(`${MAIN}'s optionalDependencies (${pinned}) are not the platform packages (${expected})`);
  }
  template.optionalDependencies = Object.fromEntries(pinned.map((name) => [name, version]));
  writeManifest(stage, versioned(template, version));
  copyInto(stage, path.join(TEMPLATES, MAIN, template.bin.tarnwick), template.bin.tarnwick, 0o755);
  copyInto(stage, path.join(TEMPLATES, MAIN, 'README.md'), 'README.md', 0o644);
}

function stagePlatform(stage, platform, binary, version) {
  const template = readTemplate(platform);
  writeManifest(stage, versioned(template, version));
  copyInto(stage, binary, template.files[0], 0o755);
}

function pack(stage, out) {
  if (fs.existsSync(LICENCE)) copyInto(stage, LICENCE, 'LICENSE', 0o644);
  const report = execFileSync('npm', ['pack', stage, '--pack-destination', out, '--json', '--loglevel=error'], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return JSON.parse(report)[0].filename;
}

function main() {
  const values = parseCommandLine();
  const out = path.resolve(values.out);
  fs.mkdirSync(out, { recursive: true });
  const stages = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-npm-'));
  try {
    const made = [];
    const mainStage = path.join(stages, MAIN);
    stageMain(mainStage, values.version);
    made.push(pack(mainStage, out));
    for (const platform of platforms.filter((p) => values[p])) {
      const stage = path.join(stages, platform);
      stagePlatform(stage, platform, path.resolve(values[platform]), values.version);
      made.push(pack(stage, out));
    }
    for (const file of made) console.log(path.join(out, file));
  } finally {
    fs.rmSync(stages, { recursive: true, force: true });
  }
}

try {
  main();
} catch (error) {
  console.error(`make_packages: ${error.message}`);
  process.exit(1);
}
