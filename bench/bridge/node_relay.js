#!/usr/bin/env node
'use strict';
// What npm bridges do with each message: a relay that parses every reply with JSON.parse and
// writes it again with JSON.stringify. For each line on standard input it writes the line
// upstream; when the line carries an id, it answers with the next reply line, re-serialized.
//   node node_relay.js -c PROGRAM [ARG...]   the upstream is a child process
//   node node_relay.js -p SOCKET             a Unix socket, one connection per line
const { spawn } = require('child_process');
const net = require('net');

// Calls `onLine` with each complete line (a Buffer, line feed excluded) read from `stream`.
function lines(stream, onLine) {
  let pending = [];
  stream.on('data', (chunk) => {
    let start = 0;
    for (let feed = chunk.indexOf(10); feed !== -1; feed = chunk.indexOf(10, start)) {
      pending.push(chunk.subarray(start, feed));
      onLine(Buffer.concat(pending));
      pending = [];
      start = feed + 1;
    }
    if (start < chunk.length) pending.push(chunk.subarray(start));
  });
}

const relay = (reply) => process.stdout.write(JSON.stringify(JSON.parse(reply.toString('utf8'))) + '\n');
const [mode, target, ...rest] = process.argv.slice(2);
if (mode === '-c') {
  const child = spawn(target, rest, { stdio: ['pipe', 'pipe', 'inherit'] });
  lines(child.stdout, relay);
  lines(process.stdin, (line) => child.stdin.write(Buffer.concat([line, Buffer.from('\n')])));
  process.stdin.on('end', () => child.stdin.end());
} else if (mode === '-p') {
  // One request at a time, in order.
  let queue = Promise.resolve();
  lines(process.stdin, (line) => {
    queue = queue.then(
      () =>
        new Promise((resolve) => {
          const conn = net.connect(target, () => conn.write(Buffer.concat([line, Buffer.from('\n')])));
          const wanted = line.includes('"id"');
          lines(conn, (reply) => {
            if (wanted) relay(reply);
            conn.destroy();
            resolve();
          });
          conn.on('error', resolve);
        }),
    );
  });
} else {
  process.stderr.write('usage: node_relay.js -c PROGRAM [ARG...] | -p SOCKET\n');
  process.exit(2);
}
