// Reads what the packages hold: the entries of a .tgz (ustar, as npm pack and CPack write
// it) and of a .zip (through python's zipfile), each with its type, mode and contents.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';

const BLOCK = 512;

function field(header, offset, length) {
  const bytes = header.subarray(offset, offset + length);
  const end = bytes.indexOf(0);
  return bytes.subarray(0, end === -1 ? length : end).toString('utf8');
}

const octal = (header, offset, length) => parseInt(field(header, offset, length).trim() || '0', 8);

// Pax records ("<length> path=<name>\n") that name the next entry.
function paxPath(data) {
  const match = /(?:^|\n)\d+ path=([^\n]*)\n/.exec(data.toString('utf8'));
  return match ? match[1] : undefined;
}

// [{ name, type: 'file' | 'directory' | ..., mode, data }] in archive order.
export function readTarball(file) {
  const tar = gunzipSync(readFileSync(file));
  const entries = [];
  let longName;
  for (let at = 0; at + BLOCK <= tar.length; ) {
    const header = tar.subarray(at, at + BLOCK);
    if (header.every((byte) => byte === 0)) break;
    const size = octal(header, 124, 12);
    const typeflag = String.fromCharCode(header[156] || 0x30);
    const data = tar.subarray(at + BLOCK, at + BLOCK + size);
    at += BLOCK + Math.ceil(size / BLOCK) * BLOCK;
    if (typeflag === 'x' || typeflag === 'L') {
      longName = typeflag === 'L' ? field(data, 0, data.length) : paxPath(data);
      continue;
    }
    if (typeflag === 'g') continue;
    const prefix = field(header, 345, 155);
    const name = longName ?? (prefix ? `${prefix}/${field(header, 0, 100)}` : field(header, 0, 100));
    longName = undefined;
    const type = { 0: 'file', 5: 'directory', 2: 'symlink', 1: 'link' }[typeflag] ?? typeflag;
    entries.push({ name: name.replace(/\/$/, ''), type, mode: octal(header, 100, 8) & 0o7777, data: Buffer.from(data) });
  }
  return entries;
}

const ZIP_READER = `
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    json.dump([{"name": info.filename, "mode": info.external_attr >> 16,
                "data": base64.b64encode(archive.read(info)).decode()}
               for info in archive.infolist()], sys.stdout)
`;

// The same for a zip; a directory's name ends with "/". Modes are those the archive records
// for Unix (0 where it records none).
export function readZip(file) {
  const listing = JSON.parse(execFileSync('python3', ['-c', ZIP_READER, file], { maxBuffer: 1 << 28 }));
  return listing.map(({ name, mode, data }) => ({
    name: name.replace(/\/$/, ''),
    type: name.endsWith('/') ? 'directory' : 'file',
    mode: mode & 0o7777,
    data: Buffer.from(data, 'base64'),
  }));
}

// "name mode" lines, sorted: what a listing test compares.
export const listing = (entries) =>
  entries.map((entry) => `${entry.name}${entry.type === 'directory' ? '/' : ''} ${entry.mode.toString(8)}`).sort();

export function entry(entries, name) {
  const found = entries.find((e) => e.name === name);
  if (!found) throw new Error(`no ${name} among ${entries.map((e) => e.name).join(', ')}`);
  return found;
}
