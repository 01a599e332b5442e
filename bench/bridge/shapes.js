'use strict';
// Tool results of the shapes real servers return, for the shape-family benchmark: records of
// scalars, records holding arrays and objects, records whose keys vary, keys in order and out
// of order, compact, pretty-printed and spaced layouts, text full of escapes, Unicode text
// (raw and as \u escapes) and arrays of numbers. Each document is generated from a fixed seed,
// so the fixture and the load client build the same bytes without talking.
//
//   shapeDocument(name, size)   the result's JSON text (a Buffer), about `size` bytes
//   SHAPES                      the family names, in the order the tables show them

const WORDS = ['alpha', 'beta', 'gamma', 'delta', 'search', 'result', 'index', 'vector', 'token', 'page', 'table', 'query', 'score', 'cache', 'node', 'relay'];
const TEXT_PIECES = ['He said "no" twice. ', '<div class="row">', "it's ", '</div>\n', 'a < b && c > d\n', '\t"quoted"\t', 'C:\\temp\\file ', 'line\r\n', '<p>\'x\'</p>', 'plain words here '];
const UNICODE_PIECES = ['Grüße aus Köln, ', '東京タワーの夜景 ', 'Привет, мир! ', 'naïve café — ', 'ελληνικά ', '😀🚀 ', 'عربى ', '한국어 텍스트 ', 'ñandú ', '…¿qué? '];

function random(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    // xorshift32: deterministic and cheap.
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
}

// An object with its members in the given order, or in ascending key order when `sorted`.
function ordered(members, sorted) {
  const entries = Object.entries(members);
  if (sorted) entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return Object.fromEntries(entries);
}

function decimal(next, scale) {
  // A decimal with a fraction (never whole, never -0), as servers compute them.
  return (next() % 2000000) / scale + 0.25 - (next() % 2) * 1000.5;
}

function scalarRecord(next, i, sorted) {
  return ordered({ id: i, name: `${WORDS[next() % 16]}-${next() % 100000}`, score: decimal(next, 100), active: next() % 2 === 0, kind: WORDS[next() % 16], count: next() % 1000000 }, sorted);
}

function nestedRecord(next, i, sorted) {
  const tags = [];
  for (let t = next() % 4 + 1; t > 0; t--) tags.push(WORDS[next() % 16]);
  return ordered(
    {
      id: i,
      title: `${WORDS[next() % 16]} ${WORDS[next() % 16]} ${next() % 1000}`,
      tags,
      owner: ordered({ name: WORDS[next() % 16], id: next() % 10000, verified: next() % 3 === 0 }, sorted),
      stats: ordered({ views: next() % 100000, ratio: decimal(next, 1000), history: [next() % 100, next() % 100, next() % 100] }, sorted),
      url: `https://example.test/${WORDS[next() % 16]}/${i}`,
    },
    sorted,
  );
}

function variedRecord(next, i) {
  const members = { id: i };
  for (let m = next() % 6 + 2; m > 0; m--) {
    const key = `${WORDS[next() % 16]}_${next() % 40}`;
    const pick = next() % 4;
    members[key] = pick === 0 ? next() % 100000 : pick === 1 ? WORDS[next() % 16] : pick === 2 ? decimal(next, 10) : next() % 2 === 0;
  }
  return members;
}

function textItem(next, pieces, length) {
  let text = '';
  while (text.length < length) text += pieces[next() % pieces.length];
  return text;
}

// Fills an array with items from `make` until its compact text reaches `budget` bytes.
function fill(budget, make) {
  const items = [];
  let bytes = 0;
  for (let i = 0; bytes < budget; i++) {
    const item = make(i);
    bytes += Buffer.byteLength(JSON.stringify(item)) + 1;
    items.push(item);
  }
  return items;
}

function records(size, make, sorted) {
  const next = random(0x5eed + size);
  const items = fill(size, (i) => make(next, i, sorted));
  const content = [ordered({ type: 'text', text: `${items.length} records` }, sorted)];
  return ordered({ content, structuredContent: { items }, isError: false }, sorted);
}

function texts(size, pieces, itemLength) {
  const next = random(0xc0ffee + size);
  return { content: fill(size, () => ({ type: 'text', text: textItem(next, pieces, itemLength) })) };
}

function numbers(size) {
  const next = random(0xabc + size);
  const row = () => {
    const values = [];
    for (let k = 0; k < 16; k++) values.push(k % 3 === 0 ? next() % 1000000 : decimal(next, k % 2 ? 1000 : 7));
    return values;
  };
  return { structuredContent: { series: fill(size, row) }, content: [{ type: 'text', text: 'series' }] };
}

// Python's json.dumps layout: a space after each comma and colon, non-ASCII as \u escapes.
function pythonLayout(value) {
  return JSON.stringify(value, null, 1)
    .replace(/\n */g, (m, at, s) => (s[at - 1] === '[' || s[at - 1] === '{' || s[at + m.length] === ']' || s[at + m.length] === '}' ? '' : ' '))
    .replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

const FAMILIES = {
  'scalars-sorted': (size) => JSON.stringify(records(size, scalarRecord, true)),
  'scalars-unsorted': (size) => JSON.stringify(records(size, scalarRecord, false)),
  'nested-sorted': (size) => JSON.stringify(records(size, nestedRecord, true)),
  'nested-unsorted': (size) => JSON.stringify(records(size, nestedRecord, false)),
  'varied-keys': (size) => JSON.stringify(records(size, variedRecord, false)),
  'pretty': (size) => JSON.stringify(records(Math.round(size / 2), nestedRecord, false), null, 2),
  'python-spaced': (size) => pythonLayout(records(Math.round(size * 0.9), nestedRecord, false)),
  'text-escapes': (size) => JSON.stringify(texts(size, TEXT_PIECES, 2000)),
  'unicode-raw': (size) => JSON.stringify(texts(size, UNICODE_PIECES, 2000)),
  'unicode-escaped': (size) => pythonLayout(texts(Math.round(size / 2.5), UNICODE_PIECES, 2000)),
  'numbers': (size) => JSON.stringify(numbers(size)),
};

const SHAPES = Object.keys(FAMILIES);
// Families whose text holds line feeds between tokens: HTTP only.
const LINE_FEEDS_IN_TEXT = ['pretty'];
const cache = new Map();

function shapeDocument(name, size) {
  const key = `${name}/${size}`;
  let doc = cache.get(key);
  if (!doc) {
    if (!FAMILIES[name]) throw new Error(`unknown shape ${name} (known: ${SHAPES.join(', ')})`);
    doc = Buffer.from(FAMILIES[name](size));
    cache.set(key, doc);
  }
  return doc;
}

module.exports = { shapeDocument, SHAPES, LINE_FEEDS_IN_TEXT };

if (require.main === module) {
  // node shapes.js [SIZE]: each family's size, and a look at its first bytes.
  const size = Number(process.argv[2] || 5000000);
  for (const name of SHAPES) {
    const doc = shapeDocument(name, size);
    JSON.parse(doc);
    console.log(`${name.padEnd(18)} ${(doc.length / 1e6).toFixed(2)} MB  ${doc.toString('utf8', 0, 110).replace(/\n/g, '⏎')}`);
  }
}
