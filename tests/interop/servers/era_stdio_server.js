// A child server on the SDK v2 stdio entry: `node era_stdio_server.js <reject|serve> <log>`.
// reject serves only the 2026-07-28 revision, serve both eras. What it reads is appended to
// <log>.wire, each tool run as a JSON line to <log>.runs.
import { appendFileSync } from 'node:fs';
import { serveStdio } from '@modelcontextprotocol/server/stdio';
import { eraToolServerFactory } from './era_tool_server.js';

const [legacy, log] = process.argv.slice(2);
process.stdin.on('data', (chunk) => appendFileSync(`${log}.wire`, chunk));
const onToolCall = (name, args) => appendFileSync(`${log}.runs`, `${JSON.stringify({ name, args })}\n`);
serveStdio(eraToolServerFactory({ onToolCall }), { legacy });
