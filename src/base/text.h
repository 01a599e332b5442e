#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

/// Whether `c` is in the Unicode White_Space set (U+0009..U+000D, U+0020, U+0085, U+00A0,
/// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). U+FEFF is not.
[[nodiscard]] bool is_unicode_white_space(char32_t c);

/// The length of the well-formed UTF-8 sequence at the non-ASCII byte `p`, or 0 when the
/// bytes before `end` do not form one.
[[gnu::always_inline]] inline std::size_t utf8_sequence_length(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const auto available = static_cast<std::size_t>(end - p);
  const unsigned char lead = u[0];
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (u[i] < low || u[i] > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

/// Whether `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// is_valid_utf8 of a text that grows at its end, checked piece by piece as it arrives, so
/// the check of a long text overlaps its transfer; the verdict is the same as checking the
/// whole text once.
class GrowingUtf8Check {
 public:
  /// Checks the bytes of `text` (what has arrived so far: what was checked before, then
  /// more) not yet checked. A character whose last bytes are still to come is left for
  /// the next call, unless `complete`.
  void check(std::string_view text, bool complete);
  /// Whether every byte checked so far is well-formed UTF-8.
  [[nodiscard]] bool valid() const { return valid_; }
  /// For a new text.
  void reset() { *this = GrowingUtf8Check(); }

 private:
  std::size_t checked_ = 0;
  bool valid_ = true;
};

/// `text` (valid UTF-8) without the Unicode white space at both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

/// `text` (valid UTF-8) cut at every run of Unicode white space; no empty pieces.
[[nodiscard]] std::vector<std::string> split_white_space(std::string_view text);

/// `bytes` with every maximal ill-formed UTF-8 subsequence replaced by U+FFFD.
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

/// The code points of `bytes` read as UTF-8; each maximal ill-formed subsequence becomes
/// U+FFFD. With `offsets`, the byte offset in `bytes` of each code point is appended there.
[[nodiscard]] std::u32string decode_utf8(std::string_view bytes,
                                         std::vector<std::size_t>* offsets = nullptr);

/// The UTF-8 form of `text` (scalar values).
[[nodiscard]] std::string encode_utf8(std::u32string_view text);

/// Writes the scalar value `c` (not a surrogate, at most U+10FFFF) as UTF-8 at `d`, which
/// has room for 4 bytes; the end of what was written.
[[gnu::always_inline]] inline char* append_utf8(char* d, char32_t c) {
  if (c < 0x80) {
    *d = static_cast<char>(c);
    return d + 1;
  }
  if (c < 0x800) {
    d[0] = static_cast<char>(0xC0 | (c >> 6));
    d[1] = static_cast<char>(0x80 | (c & 0x3F));
    return d + 2;
  }
  if (c < 0x10000) {
    d[0] = static_cast<char>(0xE0 | (c >> 12));
    d[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    d[2] = static_cast<char>(0x80 | (c & 0x3F));
    return d + 3;
  }
  d[0] = static_cast<char>(0xF0 | (c >> 18));
  d[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  d[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  d[3] = static_cast<char>(0x80 | (c & 0x3F));
  return d + 4;
}

/// Appends the scalar value `c` (not a surrogate, at most U+10FFFF) as UTF-8.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(append_utf8(bytes, c) - bytes));
}

}  // namespace tarnwick
