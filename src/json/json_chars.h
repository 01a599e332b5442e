#pragma once

// Byte scanning shared by the JSON reader and writer: 16 bytes at a time with SSE2, one
// comparison per byte class instead of one branch per character.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::json_scan {

/// An ASCII decimal digit.
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

/// The value of a hexadecimal digit, or -1.
inline int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The count (0 to 8) of leading ASCII digits in the 8 bytes of `word`, read in text order.
/// A byte above '9' + 6 carries into the next one, which is past the first non-digit.
inline int digit_run(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
  constexpr std::uint64_t kZeros = 0x3030303030303030u;
  const std::uint64_t other =
      ((word & kHigh) ^ kZeros) | (((word + 0x0606060606060606u) & kHigh) ^ kZeros);
  return other == 0 ? 8 : std::countr_zero(other) / 8;
}

/// Whether any of the 8 bytes in `x` needs escaping: below 0x20, a quote or a backslash
/// (exact for "any": a borrow only runs on from a byte that is one).
constexpr bool word_needs_escape(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t control = (x - kOnes * 0x20) & ~x & kHigh;
  return (control | has_zero(x ^ (kOnes * '"')) | has_zero(x ^ (kOnes * '\\'))) != 0;
}

/// Sorts [begin, end) by `less`, keeping equal items in their order: the fastest sort for the
/// few members of a typical object.
template <typename Iterator, typename Less>
void insertion_sort(Iterator begin, Iterator end, Less less) {
  for (Iterator it = begin; it != end; ++it) {
    const auto item = *it;
    Iterator hole = it;
    for (; hole != begin && less(item, *(hole - 1)); --hole) *hole = *(hole - 1);
    *hole = item;
  }
}

/// JSON white space: space, tab, line feed, carriage return.
inline bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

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

/// Whether `a` comes before `b` in byte order; inline, for the short keys of objects.
inline bool precedes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

/// Whether `a` and `b` are the same bytes; inline, for short keys.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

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
  while (p != end && !kWriteEscape[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

/// The length of the well-formed UTF-8 sequence at the non-ASCII byte `p`, or 0.
using tarnwick::utf8_sequence_length;

/// The end of the run of bytes outside kReadStop that starts at `p`, found 64 bytes at a
/// time: every byte before it is plain, and the 64 bytes at it hold a stop or pass `end`.
[[nodiscard]] const char* skip_plain(const char* p, const char* end);

/// The instruction sets the string block loops are built for, in order: Baseline is SSE2
/// (or portable code). The best one the processor has is chosen once; tests may pick a
/// lower one.
enum class Kernels : std::uint8_t { Baseline, Avx2 };

/// The best kernels this processor runs.
[[nodiscard]] Kernels best_kernels();
/// The kernels in use.
[[nodiscard]] Kernels active_kernels();
/// Uses `kernels`, or the best ones if the processor lacks them; for tests and fuzzing.
void use_kernels(Kernels kernels);

/// Uses the given kernels until the end of the scope, then the best ones.
class KernelsInUse {
 public:
  explicit KernelsInUse(Kernels kernels) { use_kernels(kernels); }
  ~KernelsInUse() { use_kernels(best_kernels()); }
  KernelsInUse(const KernelsInUse&) = delete;
  KernelsInUse& operator=(const KernelsInUse&) = delete;
};

/// Positions in a string being read and its decoded copy.
struct Cursor {
  const char* in;
  char* out;
};

/// Decodes a string's text from `p` into `d` in 32-byte blocks while at least 72 bytes of
/// text remain and `d` is below `d_limit` (which has 64 bytes of room after it): plain
/// bytes, short escapes and well-formed UTF-8 are passed. `p` must not be inside an escape
/// or UTF-8 sequence. Stops early before the closing quote, a \u or invalid escape, a
/// control byte or invalid UTF-8, which the caller decodes exactly; may stop before a
/// short escape or UTF-8 sequence too.
[[nodiscard]] Cursor decode_blocks(const char* p, char* d, const char* end, const char* d_limit);

/// The letter after the backslash for each byte that is written escaped; 'u' for \u00XX.
inline constexpr std::array<char, 256> kEscapeLetter = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

inline constexpr char kHexDigits[] = "0123456789abcdef";

/// Writes `c` (a byte in kWriteEscape) escaped at `d`; the end of what was written.
inline char* write_escape(char* d, unsigned char c) {
  const char letter = kEscapeLetter[c];
  d[0] = '\\';
  d[1] = letter;
  if (letter != 'u') return d + 2;
  d[2] = '0';
  d[3] = '0';
  d[4] = kHexDigits[c >> 4];
  d[5] = kHexDigits[c & 0xF];
  return d + 6;
}

/// Whether the well-formed escape \uXXXX at `p` is the one the writer writes: only controls
/// without a short escape are written so, as \u00xx in lower-case hex.
inline bool is_written_unicode_escape(const char* p) {
  if (p[2] != '0' || p[3] != '0' || (p[4] != '0' && p[4] != '1')) return false;
  const int code = (p[4] - '0') * 16 + hex_value(p[5]);
  if (code < 0 || kEscapeLetter[static_cast<unsigned>(code)] != 'u') return false;
  return p[5] == kHexDigits[code & 0xF];
}

/// Escapes [p, end) into `d` in 32-byte blocks; `d` needs 32 bytes of room beyond the
/// escaped length. May leave up to 63 bytes at the end, which the caller escapes.
[[nodiscard]] Cursor escape_blocks(const char* p, const char* end, char* d);

}  // namespace tarnwick::json_scan
