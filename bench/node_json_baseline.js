// Node's JSON.parse + JSON.stringify on the documents that json_bench writes, the baseline
// for json_vs_node.sh. Usage: node node_json_baseline.js FILE... ; prints one JSON line per
// file with the median seconds of parse, stringify and both, over repeated runs.
'use strict';
const fs = require('fs');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function seconds(start) {
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function measure(file) {
  const text = fs.readFileSync(file, 'utf8');
  const bytes = Buffer.byteLength(text);
  const parse = [];
  const stringify = [];
  const both = [];
  // Runs for at least two seconds and 20 rounds, after a short warm-up.
  for (let i = 0; i < 3; i++) JSON.stringify(JSON.parse(text));
  const begin = process.hrtime.bigint();
  for (let round = 0; round < 20 || seconds(begin) < 2; round++) {
    const t0 = process.hrtime.bigint();
    const value = JSON.parse(text);
    const t1 = process.hrtime.bigint();
    const out = JSON.stringify(value);
    const t2 = process.hrtime.bigint();
    if (out.length === 0) throw new Error('empty output');
    parse.push(Number(t1 - t0) / 1e9);
    stringify.push(Number(t2 - t1) / 1e9);
    both.push(Number(t2 - t0) / 1e9);
  }
  return {
    file: file.split('/').pop(),
    bytes,
    rounds: both.length,
    parse_seconds: median(parse),
    stringify_seconds: median(stringify),
    read_write_seconds: median(both),
  };
}

for (const file of process.argv.slice(2)) console.log(JSON.stringify(measure(file)));
