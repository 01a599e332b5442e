// Differential test of the project's URL parser against node's URL class, which implements
// the WHATWG URL Standard. Generates URL texts from pieces that reach every part of the
// parser (schemes, credentials, IPv4 and IPv6 forms, percent signs, non-ASCII hosts,
// backslashes, dot segments, relative references), mutates them, and compares the
// serialisation (or the failure) of both for each.
//
// Usage: node url_differential.js PATH_TO_url_parse_tool [COUNT] [SEED]
"use strict";

const { execFileSync } = require("node:child_process");
const { domainToUnicode } = require("node:url");

const tool = process.argv[2];
const count = Number(process.argv[3] || 20000);
let seed = Number(process.argv[4] || 20261214);

// mulberry32: a small seeded generator, so every run tries the same texts.
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];
const maybe = (p, f) => (random() < p ? f() : "");
const repeat = (n, f) => Array.from({ length: n }, f).join("");

// A Unicode scalar value from all planes in use, most often from the BMP.
function randomCodePoint() {
  for (;;) {
    const cp = random() < 0.8 ? 0x80 + below(0xfff0 - 0x80) : 0x10000 + below(0x40000);
    if (cp < 0xd800 || cp > 0xdfff) return String.fromCodePoint(cp);
  }
}

const SCHEMES = ["http", "https", "HTTP", "hTtPs", "ftp", "ws", "file", "foo", "a+b.c-d", "1http",
                 "htt p", "http\t", "\nhttps"];
const AFTER_SCHEME = ["://", "://", "://", ":/", ":", ":\\\\", ":///", ":/\\", ":\\/", "://\\/"];
const USERINFO = ["", "", "", "u@", "u:p@", ":@", "@", "u:@", ":p@", "a@b@", "%41:%zz@",
                  "ü:é@", "a b:c d@", "a:b:c@", "u;=[]^|:p/@", "%00@", "\u{1F600}@", "@@"];
const LABELS = ["example", "com", "a", "Host", "EXAMPLE", "xn--bcher-kva", "XN--BCHER-KVA",
                "xn--", "xn--a", "xn--abc-", "xn--ls8h", "xn--zca", "xn--tda", "xn--ü", "xn---",
                "bücher", "ß", "ς", "ＡＢＣ", "ｅｘａｍｐｌｅ", "a\u00ADb", "日本", "пример",
                "אב", "אב1", "1אב", "ع", "عربي", "١٢", "a\u0300", "\u0300a", "à", "a\u094D\u200Db",
                "a\u094D\u200Cb", "\u0628\u200C\u0628", "\u200Dx", "x\u200C", "\u{1F4A9}",
                "%41", "%2e", "%2E", "%zz", "%", "%C3%BC", "%c3%bc", "%00", "%7C", "%25", "%FF",
                "a%20b", "0x7f", "0X7F", "0x", "0", "00", "1", "127", "255", "256", "4294967295",
                "4294967296", "0x100000000", "08", "0377", "09", "1e3", "a.1", "-", "-a-", "a--b",
                "_", "~", "!$&'()*+,;=", "a|b", "a^b", "a<b", "a b", "a#b", "a?b", "\u3002",
                "\uFF0E", "\uFF61", "\uFE52", "\u2488", "\uFF0F", "\u2100", "\uFFFD", "\u{E0061}",
                "\u0130", "\u212A", "\u01C5", "\u1E9E", "\u0345", "ǅ"];
const IPV6 = ["[::1]", "[::]", "[1:2:3:4:5:6:7:8]", "[1::]", "[::1.2.3.4]", "[::ffff:1.2.3.4]",
              "[0:0:0:0:0:0:0:1]", "[1:0:0:2:0:0:0:3]", "[1:0:0:0:2:0:0:3]", "[1::2::3]",
              "[1:2:3:4:5:6:7:8:9]", "[::1.2.3]", "[::1.2.3.04]", "[::1.2.3.256]", "[:1]", "[1:]",
              "[12345::]", "[g::]", "[::1", "[ffff::FFFF]", "[1:2:3:4:5:6:1.2.3.4]",
              "[1:2:3:4:5:6:7:1.2.3.4]", "[::%31]", "[]", "[::1]]", "[a]b"];
const PORTS = ["", "", "", ":", ":80", ":443", ":0", ":65535", ":65536", ":0080", ":8a",
               ":99999999999", ":8080", ": 1", ":1\t2"];
const SEGMENTS = ["a", "b", ".", "..", "%2e", "%2E%2e", ".%2E", "%2e.", "...", "a b", "你好",
                  "a^b|", "{}`", "%zz", "%41", "\\", "", "a\"<>", "'", "é", "%2f", "\u0000",
                  "\u007F", "x?y", "x#y", "\u{1F600}", ". ", " ."];
const QUERIES = ["", "a=b", "a b", "'\"<>", "`{}^|", "你好", "%zz", "?", "#", "\u0000", "a&b=c;d",
                 "é", "\u{1F600}", "\\", "/"];
const FRAGMENTS = ["", "f", "a b", "`\"<>", "#", "你好", "%zz", "\u0000", "é", "{}", "?x"];
const EDGES = ["", " ", "  ", "\t", "\n", "\u0000", "\u001F", "\u0001 ", " \t\n"];
const BASES = ["http://user:pass@host.example:8080/a/b/c?q#f", "https://h/", "http://h/a/",
               "http://[::1]/x/y", "https://xn--bcher-kva.example/p?x"];
const RELATIVE = ["", "/", "//", "///", "//other/p", "\\\\other\\p", "/abs", "rel", "../x",
                  "../../../../x", "./a/../b", "?q", "#f", "http:rel", "https:x", "http:/x",
                  "http://", "HTTP://other", ":x", "a:b", "%2e%2e/x", ".", "..", "/.//./x",
                  "?", "#", "//@host", "//u:p@host:99/", "\\x", "//h:65536", "//[::1]:0/"];

const EXTRA = [..."/\\?#@:[]%.-_~ \t\n\"'<>^`{|}\u0000\u00AD\u200C\u200D\u3002\uFF0E"];

function host() {
  const r = random();
  if (r < 0.12) return pick(IPV6);
  if (r < 0.25) return repeat(1 + below(4), () => pick(["0x7f", "1", "0", "255", "256", "010",
                                                        "0x", "08", "4294967295", "99"]) + ".")
                        .slice(0, -1) + maybe(0.1, () => ".");
  if (r < 0.4) return repeat(1 + below(3), () => randomCodePoint()) + pick(["", "a", ".com"]);
  const labels = repeat(1 + below(3), () => pick(LABELS) + ".").slice(0, -1);
  return labels + maybe(0.1, () => ".");
}

function path() {
  return repeat(below(4), () => pick(["/", "/", "\\"]) + pick(SEGMENTS));
}

function absolute() {
  return pick(EDGES.slice(0, 3)) + pick(SCHEMES.slice(0, random() < 0.8 ? 4 : SCHEMES.length)) +
         pick(AFTER_SCHEME) + pick(USERINFO) + host() + pick(PORTS) + path() +
         maybe(0.3, () => "?" + pick(QUERIES)) + maybe(0.2, () => "#" + pick(FRAGMENTS)) +
         pick(EDGES);
}

function relative() {
  const start = random() < 0.5 ? pick(RELATIVE) : "//" + pick(USERINFO) + host() + pick(PORTS);
  return start + path() + maybe(0.3, () => "?" + pick(QUERIES)) +
         maybe(0.2, () => "#" + pick(FRAGMENTS));
}

function mutate(text) {
  const chars = [...text];
  for (let n = 1 + below(3); n > 0; n--) {
    const at = below(chars.length + 1);
    const r = random();
    if (r < 0.35) chars.splice(at, 0, random() < 0.7 ? pick(EXTRA) : randomCodePoint());
    else if (r < 0.55) chars.splice(at, 1);
    else if (r < 0.7 && at < chars.length) {
      const c = chars[at];
      chars[at] = c === c.toLowerCase() ? c.toUpperCase() : c.toLowerCase();
    } else if (r < 0.85 && at < chars.length) {
      chars[at] = [...Buffer.from(chars[at])].map((b) => "%" + b.toString(16).padStart(2, "0"))
                    .join("");
    } else {
      chars.splice(at, 0, ...chars.slice(at, at + below(6)));
    }
  }
  return chars.join("");
}

function generate() {
  const cases = [];
  while (cases.length < count) {
    const withBase = random() < 0.25;
    let text = withBase ? relative() : absolute();
    if (random() < 0.4) text = mutate(text);
    cases.push({ text, base: withBase ? pick(BASES) : null });
  }
  return cases;
}

function nodeAnswer({ text, base }) {
  try {
    const url = base === null ? new URL(text) : new URL(text, base);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

const hex = (s) => Buffer.from(s, "utf8").toString("hex");

// Where this parser follows the standards and node's URL class does not. Each difference
// is accepted only when node's own answer shows the cause (checked with node's Unicode data).
const RTL_BLOCKS = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;
const unicodeLabels = (href) => domainToUnicode(new URL(href).hostname).split(".");
const failsWith = (reason) => (line) => line === "- " + reason;

const DELIBERATE = [
  {
    what: "fail with \"domain breaks the bidirectional text rules\"",
    why: "every label of a domain with right-to-left text must pass RFC 5893's six rules; " +
         "node checks only labels that begin with a right-to-left letter",
    ours: failsWith("domain breaks the bidirectional text rules"),
    node: (href) => unicodeLabels(href).some((l) => RTL_BLOCKS.test(l)),
  },
  {
    what: "fail with \"domain label begins with a combining mark\"",
    why: "node lets labels begin with marks new in Unicode 14 and 15",
    ours: failsWith("domain label begins with a combining mark"),
    node: (href) => unicodeLabels(href).some((l) => /^\p{M}/u.test(l)),
  },
  {
    what: "fail with \"zero width joiner or non-joiner out of context\"",
    why: "node checks only the first joiner of a label, and looks past letters that do not " +
         "join when it checks a non-joiner",
    ours: failsWith("zero width joiner or non-joiner out of context"),
    node: (href) => unicodeLabels(href).some((l) => /[\u200C\u200D]/u.test(l)),
  },
  {
    what: "drop a final \".\" segment",
    why: "node keeps it after a segment that begins with \".\", and no serialised path has one",
    ours: (line) => !line.startsWith("-"),
    node: (href) => new URL(href).pathname.split("/").includes("."),
  },
];

function deliberate(line, theirs) {
  if (theirs === null) return null;
  return DELIBERATE.find((rule) => rule.ours(line) && rule.node(theirs)) ?? null;
}

function main() {
  const cases = generate();
  const input = cases.map((c) => hex(c.text) + (c.base === null ? "" : " " + hex(c.base))).join("\n");
  const lines = execFileSync(tool, { input: input + "\n", maxBuffer: 1 << 28 }).toString()
                  .split("\n");
  let agree = 0;
  const differ = new Map(DELIBERATE.map((d) => [d, []]));
  const mismatches = [];
  cases.forEach((c, i) => {
    const line = lines[i];
    const ours = line.startsWith("-") ? null : Buffer.from(line, "hex").toString("utf8");
    const theirs = nodeAnswer(c);
    const rule = ours === theirs ? null : deliberate(line, theirs);
    if (ours === theirs) agree++;
    else if (rule) differ.get(rule).push(c);
    else mismatches.push({ ...c, ours: ours ?? line, node: theirs ?? "failure" });
  });
  for (const m of mismatches.slice(0, 40)) console.log("MISMATCH", JSON.stringify(m));
  console.log(`${cases.length} texts: ${agree} agree with node, ${mismatches.length} do not`);
  for (const [rule, list] of differ) {
    console.log(`${list.length} texts ${rule.what} here (${rule.why})`);
    for (const c of list.slice(0, 2)) console.log("  e.g.", JSON.stringify(c));
  }
  process.exitCode = mismatches.length === 0 ? 0 : 1;
}

main();
