#pragma once

// Sixteen bytes of JSON text at a time: SSE2 where the compiler targets it, else a portable
// loop with the same interface; one comparison per byte class instead of one branch per
// character. Included only by the files that scan.

#include <bit>
#include <cstdint>
#include <cstring>

#include "json/json_chars.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::byte_chunk {

#if defined(__SSE2__)
inline constexpr bool kVector = true;
using Chunk = __m128i;

inline Chunk load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(char* p, Chunk x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

/// One bit per byte of `x` that needs escaping when written.
inline unsigned escape_mask(Chunk x) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

/// One bit per byte of `x` in kReadStop.
inline unsigned read_stop_mask(Chunk x) {
  return escape_mask(x) | static_cast<unsigned>(_mm_movemask_epi8(x));
}

/// One bit per byte where `a` and `b` are equal.
inline unsigned equal_mask(Chunk a, Chunk b) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

/// One bit per byte of `x` that is JSON white space.
inline unsigned white_space_mask(Chunk x) {
  const auto is = [x](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(is(' '), is('\n')), _mm_or_si128(is('\t'), is('\r')))));
}

#else
// Portable fallback with the same interface, one byte at a time.
struct Chunk {
  unsigned char bytes[16];
};

inline Chunk load(const char* p) {
  Chunk x;
  std::memcpy(x.bytes, p, 16);
  return x;
}
inline void store(char* p, Chunk x) {
  std::memcpy(p, x.bytes, 16);
}

inline unsigned escape_mask(Chunk x) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{json_chars::kWriteEscape[x.bytes[i]]} << i;
  return mask;
}

inline unsigned read_stop_mask(Chunk x) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{json_chars::kReadStop[x.bytes[i]]} << i;
  return mask;
}

inline unsigned equal_mask(Chunk a, Chunk b) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{a.bytes[i] == b.bytes[i]} << i;
  return mask;
}

inline unsigned white_space_mask(Chunk x) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i)
    mask |= unsigned{json_chars::is_white_space(static_cast<char>(x.bytes[i]))} << i;
  return mask;
}
#endif

/// The first byte in [p, end) that a written string escapes (a quote, a backslash or a
/// control), or `end`.
[[gnu::always_inline]] inline const char* find_write_escape(const char* p, const char* end) {
  // Most strings (keys, short values) end within 16 bytes.
  if (end - p >= 16) {
    const unsigned mask = escape_mask(load(p));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  while (end - p >= 32) {
    const unsigned low = escape_mask(load(p));
    const unsigned high = escape_mask(load(p + 16));
    const std::uint32_t mask = low | (high << 16);
    if (mask != 0) return p + std::countr_zero(mask);
    p += 32;
  }
  while (p != end && !json_chars::kWriteEscape[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

/// The first byte in [p, end) that is not JSON white space, or `end`; runs of indentation are
/// stepped over 16 bytes at a time.
[[gnu::always_inline]] inline const char* skip_white_space(const char* p, const char* end) {
  while (end - p >= 16) {
    const unsigned other = ~white_space_mask(load(p)) & 0xFFFFu;
    if (other != 0) return p + std::countr_zero(other);
    p += 16;
  }
  while (p != end && json_chars::is_white_space(*p)) ++p;
  return p;
}

}  // namespace tarnwick::byte_chunk
