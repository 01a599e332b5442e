'use strict';
// Payload texts shared by the fixture and the load client. The alphabet leaves out every
// character that a bridge may rewrite or that a JSON writer may escape (' ` " < > & \ / and
// control characters), so a correct bridge hands each text back byte for byte.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,;:!?-_()[]{}#$%*+=|~@^';
const BLOCK_SIZE = 65536;

function makeBlock() {
  const block = Buffer.allocUnsafe(BLOCK_SIZE);
  let state = 0x2545f491;
  for (let i = 0; i < BLOCK_SIZE; i++) {
    // xorshift32: deterministic, so both sides build the same text without talking.
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    block[i] = ALPHABET.charCodeAt(state % ALPHABET.length);
  }
  return block;
}

const block = makeBlock();
const cache = new Map();

// The text of `size` bytes that the tool `echo` returns for {"size": size}.
function payload(size) {
  let text = cache.get(size);
  if (!text) {
    text = Buffer.alloc(size, block);
    // Keep small and medium texts; a 100 MB text is built again when asked for again.
    if (size <= 16 * 1000 * 1000) cache.set(size, text);
  }
  return text;
}

// A short text of printable safe characters that names call number `i`.
function smallText(i) {
  return `call ${i} ` + block.toString('latin1', i % 4096, (i % 4096) + 48);
}

module.exports = { payload, smallText, ALPHABET };
