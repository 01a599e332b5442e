#pragma once

// Byte scanning shared by the JSON reader and writer: 16 bytes at a time with SSE2, one
// comparison per byte class instead of one branch per character.

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::json_scan {

/// Bytes that end a plain run inside a string being read: quote, backslash, controls and
/// non-ASCII bytes (which are checked as UTF-8).
inline constexpr std::array<bool, 256> kReadStop = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return table;
}();

/// Bytes that a written string escapes: quote, backslash and controls.
inline constexpr std::array<bool, 256> kWriteEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\';
  return table;
}();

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
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{kWriteEscape[x.bytes[i]]} << i;
  return mask;
}

inline unsigned read_stop_mask(Chunk x) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{kReadStop[x.bytes[i]]} << i;
  return mask;
}

inline unsigned equal_mask(Chunk a, Chunk b) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{a.bytes[i] == b.bytes[i]} << i;
  return mask;
}
#endif

}  // namespace tarnwick::json_scan
