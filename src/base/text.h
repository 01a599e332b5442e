#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

/// Whether `c` is in the Unicode White_Space set (U+0009..U+000D, U+0020, U+0085, U+00A0,
/// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). U+FEFF is not.
[[nodiscard]] bool is_unicode_white_space(char32_t c);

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

/// Appends the scalar value `c` (not a surrogate, at most U+10FFFF) as UTF-8.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    const char bytes[2] = {static_cast<char>(0xC0 | (c >> 6)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 2);
  } else if (c < 0x10000) {
    const char bytes[3] = {static_cast<char>(0xE0 | (c >> 12)),
                           static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {
        static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 4);
  }
}

}  // namespace tarnwick
