#pragma once

// The byte classes of JSON text that the reader and writer share, and the escapes the
// writer writes.

#include <array>
#include <bit>
#include <cstdint>

#include "base/decimal_digits.h"
#include "base/text.h"

namespace tarnwick::json_chars {

/// An ASCII decimal digit.
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

/// Hexadecimal digit values by byte, -1 for the other bytes.
inline constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<std::int8_t>(10 + i);
    table['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}();

/// The value of a hexadecimal digit, or -1.
inline int hex_value(char c) {
  return kHexValue[static_cast<unsigned char>(c)];
}

/// The value of the four hexadecimal digits at `p`, or -1 when any of them is not one;
/// without a branch per digit (text with many \u escapes mixes digits and letters).
inline int hex4_value(const char* p) {
  const int a = hex_value(p[0]);
  const int b = hex_value(p[1]);
  const int c = hex_value(p[2]);
  const int d = hex_value(p[3]);
  if ((a | b | c | d) < 0) return -1;
  return a << 12 | b << 8 | c << 4 | d;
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

/// The length of the well-formed UTF-8 sequence at the non-ASCII byte `p`, or 0.
using tarnwick::utf8_sequence_length;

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

/// The character each short escape letter stands for: the letters of kEscapeLetter, and '/',
/// which reads as itself and is never written so; 0 for the other bytes.
inline constexpr std::array<char, 256> kShortEscape = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char letter = kEscapeLetter[static_cast<std::size_t>(c)];
    if (letter != 0 && letter != 'u')
      table[static_cast<unsigned char>(letter)] = static_cast<char>(c);
  }
  table['/'] = '/';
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

}  // namespace tarnwick::json_chars
