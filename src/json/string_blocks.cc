#include "json/string_blocks.h"

#include "base/cpu_kernels.h"
#include "json/byte_chunk.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNWICK_JSON_KERNELS 1
#endif

namespace tarnwick::string_blocks {

using byte_chunk::Chunk;
using byte_chunk::escape_mask;
using byte_chunk::load;
using byte_chunk::read_stop_mask;
using byte_chunk::store;
using json_chars::kShortEscape;
using json_chars::kWriteEscape;
using json_chars::write_escape;

namespace {

// The baseline loops: every escape or UTF-8 sequence in a block is handled from the block's
// mask, one at a time.

Cursor decode_blocks_baseline(const char* p, char* d, const char* end, const char* d_limit) {
  while (end - p >= 72 && d < d_limit) {
    const Chunk low = load(p);
    const Chunk high = load(p + 16);
    store(d, low);
    store(d + 16, high);
    unsigned mask = read_stop_mask(low) | read_stop_mask(high) << 16;
    if (mask == 0) {
      p += 32;
      d += 32;
      continue;
    }
    // `placed` is the first input byte whose copy starts at `d`; the bytes after it up to
    // the next stop are already in place.
    const char* placed = p;
    do {
      const char* at = p + __builtin_ctz(mask);
      d += at - placed;
      placed = at;
      const auto c = static_cast<unsigned char>(*at);
      std::ptrdiff_t consumed = 0;
      if (c == '\\' && kShortEscape[static_cast<unsigned char>(at[1])] != 0) {
        *d++ = kShortEscape[static_cast<unsigned char>(at[1])];
        placed = at + 2;
        store(d, load(placed));
        store(d + 16, load(placed + 16));
        consumed = placed - p;
      } else if (c >= 0x80) {
        const std::size_t length = utf8_sequence_length(at, end);
        if (length == 0 || at + length - p > 32) break;
        consumed = at + length - p;
      } else {
        break;
      }
      mask = consumed >= 32 ? 0 : mask & (~0u << consumed);
    } while (mask != 0);
    if (mask != 0) return {placed, d};
    if (placed < p + 32) {
      d += p + 32 - placed;
      p += 32;
    } else {
      p = placed;
    }
  }
  return {p, d};
}

Cursor escape_blocks_baseline(const char* p, const char* end, char* d) {
  while (end - p >= 64) {
    const Chunk low = load(p);
    const Chunk high = load(p + 16);
    store(d, low);
    store(d + 16, high);
    unsigned mask = escape_mask(low) | escape_mask(high) << 16;
    if (mask == 0) {
      p += 32;
      d += 32;
      continue;
    }
    // `placed` is the first input byte whose copy starts at `d`; the bytes after it up to
    // the next escape are already in place.
    const char* placed = p;
    do {
      const char* at = p + __builtin_ctz(mask);
      mask &= mask - 1;
      d += at - placed;
      d = write_escape(d, static_cast<unsigned char>(*at));
      placed = at + 1;
      store(d, load(placed));
      store(d + 16, load(placed + 16));
    } while (mask != 0);
    d += p + 32 - placed;
    p += 32;
  }
  return {p, d};
}

#if defined(TARNWICK_JSON_KERNELS)

// The AVX2 loops: a block's escapes are resolved all at once. Reading, each escape's
// character is put in its backslash's place and the letters after them are squeezed out
// with a byte shuffle per 8 bytes; writing, each 8 bytes are spread by a shuffle that puts
// a backslash before each escaped byte, whose letter replaces it.

// For each set of bytes to drop from 8, the indices of the bytes kept, in order, plus
// kOffset.
template <std::uint8_t kOffset>
constexpr auto kDropShuffle = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned drop = 0; drop < 256; ++drop) {
    unsigned out = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if ((drop >> i & 1) == 0) table[drop][out++] = static_cast<std::uint8_t>(i + kOffset);
    }
  }
  return table;
}();

// For each set of bytes to escape among 8, the shuffle that writes each of them after a
// backslash, taken from byte 8 of the source.
constexpr auto kSpreadShuffle = [] {
  std::array<std::array<std::uint8_t, 16>, 256> table{};
  for (unsigned escape = 0; escape < 256; ++escape) {
    unsigned out = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if ((escape >> i & 1) != 0) table[escape][out++] = 8;
      table[escape][out++] = i;
    }
  }
  return table;
}();

constexpr std::uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAu;

#define TARNWICK_AVX2 __attribute__((target("avx2,bmi,popcnt")))
#define TARNWICK_AVX2_INLINE __attribute__((target("avx2,bmi,popcnt"), always_inline)) inline

TARNWICK_AVX2_INLINE __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARNWICK_AVX2_INLINE void store32(char* p, __m256i x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
}

TARNWICK_AVX2_INLINE std::uint32_t bits(__m256i mask) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
}

TARNWICK_AVX2_INLINE __m256i controls(__m256i x) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1F)), x);
}

// 0xFF in each byte whose bit in `mask` is set.
TARNWICK_AVX2_INLINE __m256i bytes_of(std::uint32_t mask) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                           2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// Stores the 16 bytes of `x` at `d` without those marked in `drop` (16 bits); may store 16
// bytes. The end of the kept bytes.
TARNWICK_AVX2_INLINE char* store_kept(char* d, __m128i x, unsigned drop) {
  const unsigned low = drop & 0xFF;
  const unsigned high = drop >> 8;
  const __m128i shuffle = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDropShuffle<0>[low].data())),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDropShuffle<8>[high].data())));
  const __m128i kept = _mm_shuffle_epi8(x, shuffle);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), kept);
  d += 8 - __builtin_popcount(low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_unpackhi_epi64(kept, kept));
  return d + 8 - __builtin_popcount(high);
}

// 0xFF in each byte of `x` that a plain run of text being read or written stops at (the
// read stops include the written ones).
TARNWICK_AVX2_INLINE __m256i write_stops(__m256i x) {
  return _mm256_or_si256(controls(x),
                         _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')),
                                         _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\'))));
}

TARNWICK_AVX2_INLINE __m256i read_stops(__m256i x) {
  return _mm256_or_si256(write_stops(x), _mm256_cmpgt_epi8(_mm256_setzero_si256(), x));
}

// Decodes the 32-byte block `x` at `p` into `d`. Every block moves `p` by 32 bytes unless it
// holds a stop, so the next block's loads do not wait for this one's masks. An escape cut by
// the block end is carried: its character is written with this block, its letter dropped
// from the next. True at a stop for the caller (`p` is there); a UTF-8 sequence that the
// block cuts ends it early instead.
TARNWICK_AVX2_INLINE bool decode_block(__m256i x, const char*& p, char*& d, const char* end,
                                       std::uint64_t& carry) {
  // Letters of the short escapes (" \ / b f n r t) by class bit: a byte's high nibble picks
  // one class, its low nibble the classes it may be in.
  const __m256i class_by_low =
      _mm256_setr_epi8(0, 0, 0x0D, 0, 0x08, 0, 0x04, 0, 0, 0, 0, 0, 0x02, 0, 0x04, 0x01, 0, 0, 0x0D,
                       0, 0x08, 0, 0x04, 0, 0, 0, 0, 0, 0x02, 0, 0x04, 0x01);
  const __m256i class_by_high =
      _mm256_setr_epi8(0, 0, 0x01, 0, 0, 0x02, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0,
                       0x02, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0);
  // The characters of b f n r t by their low nibble xor high nibble.
  const __m256i control_by_hash =
      _mm256_setr_epi8(0x0C, 0, 0, 0x09, 0x08, 0x0D, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0,
                       0x09, 0x08, 0x0D, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const std::uint32_t backslash = bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\')));
  const std::uint32_t quote_or_control =
      bits(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')), controls(x)));
  const std::uint32_t non_ascii = bits(x);
  // Backslashes that start an escape, and the letters they escape (bit 32: the next block's
  // first byte); a run of backslashes pairs up from its start.
  const std::uint64_t potential = backslash & ~carry;
  const std::uint64_t code = (((potential << 1) | kOddBits) - potential) ^ kOddBits;
  const auto starts = static_cast<std::uint32_t>(code & potential);
  const std::uint64_t escaped = (code ^ potential) | carry;
  const auto drop = static_cast<std::uint32_t>(escaped);
  // Each byte's successor: an escape's letter.
  const __m256i next = load32(p + 1);
  const __m256i low = _mm256_and_si256(next, nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(next, 4), nibble);
  const std::uint32_t next_not_letter =
      bits(_mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(class_by_low, low),
                                              _mm256_shuffle_epi8(class_by_high, high)),
                             _mm256_setzero_si256()));
  // Stops for the caller: an unescaped quote or control, an escape that is not short,
  // invalid UTF-8.
  std::uint64_t hard = (quote_or_control & ~drop) | (starts & next_not_letter);
  // Non-ASCII bytes that are all whole two-byte sequences (C2-DF, then 80-BF) need no
  // walk; others are checked one sequence at a time.
  const __m256i lead_offset = _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(0xC2)));
  const std::uint64_t two_byte_leads =
      bits(_mm256_cmpeq_epi8(_mm256_min_epu8(lead_offset, _mm256_set1_epi8(0x1D)), lead_offset));
  const std::uint32_t continuations = bits(_mm256_cmpgt_epi8(_mm256_set1_epi8(-0x40), x));
  const bool two_byte_only =
      continuations == two_byte_leads << 1 && non_ascii == (two_byte_leads | continuations);
  unsigned cut = 32;
  if (!two_byte_only) {
    const std::uint64_t before_stop =
        (std::uint64_t{1} << __builtin_ctzll(hard | std::uint64_t{1} << 32)) - 1;
    for (std::uint64_t leads = non_ascii & before_stop; leads != 0;) {
      const auto at = static_cast<unsigned>(__builtin_ctzll(leads));
      const std::size_t length = utf8_sequence_length(p + at, end);
      if (length == 0) {
        hard |= std::uint64_t{1} << at;
        break;
      }
      if (at + length > 32) {
        cut = at;
        break;
      }
      leads &= ~std::uint64_t{0} << (at + length);
    }
  }
  const __m256i letter_char = _mm256_shuffle_epi8(control_by_hash, _mm256_xor_si256(low, high));
  const __m256i character =
      _mm256_blendv_epi8(next, letter_char, _mm256_cmpgt_epi8(next, _mm256_set1_epi8(0x5F)));
  const __m256i resolved = _mm256_blendv_epi8(x, character, bytes_of(starts));
  char* middle = store_kept(d, _mm256_castsi256_si128(resolved), drop & 0xFFFF);
  store_kept(middle, _mm256_extracti128_si256(resolved, 1), drop >> 16);
  if ((hard | (cut ^ 32)) == 0) [[likely]] {
    d += 32 - __builtin_popcount(drop);
    p += 32;
    carry = escaped >> 32 & 1;
    return false;
  }
  const unsigned n = cut != 32 ? cut : static_cast<unsigned>(__builtin_ctzll(hard));
  d += n - static_cast<unsigned>(__builtin_popcountll(drop & ((std::uint64_t{1} << n) - 1)));
  p += n;
  carry = 0;
  return cut == 32;
}

// Two blocks at a time are first checked for plain text, which escape-dense text (one
// escape every few dozen bytes) rarely is and plain text nearly always is, so that the
// check is well predicted either way.
TARNWICK_AVX2 Cursor decode_blocks_avx2(const char* p, char* d, const char* end,
                                        const char* d_limit) {
  // 1 when the block's first byte is the letter of an escape already written.
  std::uint64_t carry = 0;
  while (end - p >= 104 && d < d_limit) {
    const __m256i x0 = load32(p);
    const __m256i x1 = load32(p + 32);
    if ((bits(_mm256_or_si256(read_stops(x0), read_stops(x1))) | carry) == 0) {
      store32(d, x0);
      store32(d + 32, x1);
      p += 64;
      d += 64;
      continue;
    }
    const char* second = p + 32;
    if (decode_block(x0, p, d, end, carry)) return {p, d};
    if (p == second && decode_block(x1, p, d, end, carry)) return {p, d};
  }
  while (end - p >= 72 && d < d_limit) {
    if (decode_block(load32(p), p, d, end, carry)) return {p, d};
  }
  return {p + carry, d};
}

// Stores the 8 low bytes of `source` at `d`, those marked in `escape` after a backslash
// (byte 8 of `source`); may store 16 bytes. The end of what was written.
TARNWICK_AVX2_INLINE char* store_spread(char* d, __m128i source, unsigned escape) {
  const __m128i shuffle =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpreadShuffle[escape].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(source, shuffle));
  return d + 8 + __builtin_popcount(escape);
}

// Escapes the 32-byte block `x` at `p` into `d`; the end of what was written, with up to 8
// bytes stored beyond it.
TARNWICK_AVX2_INLINE char* escape_block(__m256i x, const char* p, char* d) {
  // The letter of each control byte written as a backslash and a letter, by its value.
  const __m256i control_letter =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0);
  const __m256i control = controls(x);
  const std::uint32_t mask = bits(write_stops(x));
  // \b \t \n \f \r; other controls are written as \u00XX, a byte at a time.
  const __m256i offset = _mm256_sub_epi8(x, _mm256_set1_epi8(8));
  const __m256i lettered =
      _mm256_andnot_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x0B)),
                          _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(5)), offset));
  if (bits(_mm256_andnot_si256(lettered, control)) != 0) [[unlikely]] {
    for (const char* block_end = p + 32; p != block_end; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (kWriteEscape[c]) {
        d = write_escape(d, c);
      } else {
        *d++ = static_cast<char>(c);
      }
    }
    return d;
  }
  const __m256i letters = _mm256_blendv_epi8(x, _mm256_shuffle_epi8(control_letter, x), control);
  const __m128i backslashes = _mm_set1_epi8('\\');
  const __m128i low = _mm256_castsi256_si128(letters);
  const __m128i high = _mm256_extracti128_si256(letters, 1);
  d = store_spread(d, _mm_unpacklo_epi64(low, backslashes), mask & 0xFF);
  d = store_spread(d, _mm_unpackhi_epi64(low, backslashes), mask >> 8 & 0xFF);
  d = store_spread(d, _mm_unpacklo_epi64(high, backslashes), mask >> 16 & 0xFF);
  return store_spread(d, _mm_unpackhi_epi64(high, backslashes), mask >> 24);
}

TARNWICK_AVX2 Cursor escape_blocks_avx2(const char* p, const char* end, char* d) {
  while (end - p >= 64) {
    const __m256i x0 = load32(p);
    const __m256i x1 = load32(p + 32);
    if (bits(_mm256_or_si256(write_stops(x0), write_stops(x1))) == 0) {
      store32(d, x0);
      store32(d + 32, x1);
    } else {
      d = escape_block(x0, p, d);
      d = escape_block(x1, p + 32, d);
      p += 64;
      continue;
    }
    p += 64;
    d += 64;
  }
  if (end - p >= 32) {
    d = escape_block(load32(p), p, d);
    p += 32;
  }
  if (p != end) {
    // The last bytes as a block padded with plain bytes, whose copies are cut off.
    const auto rest = static_cast<std::size_t>(end - p);
    char in[32];
    std::memset(in, 'a', sizeof in);
    std::memcpy(in, p, rest);
    char out[32 * 6 + 16];
    const auto length =
        static_cast<std::size_t>(escape_block(load32(in), in, out) - out) - (sizeof in - rest);
    std::memcpy(d, out, length);
    p = end;
    d += length;
  }
  return {p, d};
}

TARNWICK_AVX2 const char* skip_plain_avx2(const char* p, const char* end) {
  // Signed, controls and non-ASCII bytes are both below 0x20.
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  for (; end - p >= 64; p += 64) {
    const __m256i a = load32(p);
    const __m256i b = load32(p + 32);
    const __m256i stop_a = _mm256_or_si256(
        _mm256_cmpgt_epi8(space, a),
        _mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, backslash)));
    const __m256i stop_b = _mm256_or_si256(
        _mm256_cmpgt_epi8(space, b),
        _mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, backslash)));
    if (!_mm256_testz_si256(_mm256_or_si256(stop_a, stop_b), _mm256_or_si256(stop_a, stop_b))) {
      break;
    }
  }
  return p;
}

#undef TARNWICK_AVX2
#undef TARNWICK_AVX2_INLINE

#endif

}  // namespace

Cursor decode_blocks(const char* p, char* d, const char* end, const char* d_limit) {
  switch (active_kernels()) {
#if defined(TARNWICK_JSON_KERNELS)
    case Kernels::Avx2:
      return decode_blocks_avx2(p, d, end, d_limit);
#endif
    default:
      return decode_blocks_baseline(p, d, end, d_limit);
  }
}

namespace {

const char* skip_plain_baseline(const char* p, const char* end) {
  for (; end - p >= 64; p += 64) {
#if defined(__SSE2__)
    // Signed, controls and non-ASCII bytes are both below 0x20.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    __m128i stop = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
      const __m128i x = load(p + i);
      stop = _mm_or_si128(
          stop, _mm_or_si128(_mm_cmplt_epi8(x, space),
                             _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash))));
    }
    if (_mm_movemask_epi8(stop) != 0) break;
#else
    unsigned stop = 0;
    for (int i = 0; i < 64; i += 16) stop |= read_stop_mask(load(p + i));
    if (stop != 0) break;
#endif
  }
  return p;
}

}  // namespace

const char* skip_plain(const char* p, const char* end) {
  switch (active_kernels()) {
#if defined(TARNWICK_JSON_KERNELS)
    case Kernels::Avx2:
      return skip_plain_avx2(p, end);
#endif
    default:
      return skip_plain_baseline(p, end);
  }
}

Cursor escape_blocks(const char* p, const char* end, char* d) {
  switch (active_kernels()) {
#if defined(TARNWICK_JSON_KERNELS)
    case Kernels::Avx2:
      return escape_blocks_avx2(p, end, d);
#endif
    default:
      return escape_blocks_baseline(p, end, d);
  }
}

}  // namespace tarnwick::string_blocks
