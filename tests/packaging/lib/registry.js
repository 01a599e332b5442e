// An npm registry on loopback that serves packed tarballs by name, as the public one does:
// a packument per package at /<name> (scoped names with their slash escaped), each version's
// tarball at the URL its dist names. It records every request.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { readTarball } from './archives.js';

function manifestOf(tarball) {
  const entry = readTarball(tarball).find((e) => e.name === 'package/package.json');
  return JSON.parse(entry.data.toString('utf8'));
}

export async function startRegistry(tarballs) {
  const requests = [];
  const files = new Map();
  const packuments = new Map();
  const server = createServer((request, response) => {
    requests.push({ method: request.method, url: request.url });
    const name = decodeURIComponent(new URL(request.url, 'http://registry/').pathname.slice(1));
    const body = packuments.has(name) ? Buffer.from(JSON.stringify(packuments.get(name))) : files.get(name);
    if (request.method !== 'GET' || !body) {
      response.writeHead(404, { 'content-type': 'application/json' });
      response.end('{"error":"Not found"}');
      return;
    }
    const type = packuments.has(name) ? 'application/json' : 'application/octet-stream';
    response.writeHead(200, { 'content-type': type, 'content-length': body.length });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;

  for (const tarball of tarballs) {
    const data = readFileSync(tarball);
    const manifest = manifestOf(tarball);
    const file = `-/files/${path.basename(tarball)}`;
    files.set(file, data);
    const dist = {
      tarball: url + file,
      integrity: `sha512-${createHash('sha512').update(data).digest('base64')}`,
      shasum: createHash('sha1').update(data).digest('hex'),
    };
    packuments.set(manifest.name, {
      name: manifest.name,
      'dist-tags': { latest: manifest.version },
      versions: { [manifest.version]: { ...manifest, _id: `${manifest.name}@${manifest.version}`, dist } },
    });
  }

  return {
    url,
    requests,
    // The tarballs fetched, by file name.
    downloads: () =>
      requests.filter((r) => r.url.startsWith('/-/files/')).map((r) => path.basename(r.url)),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
