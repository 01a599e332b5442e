#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// The code points of `bytes` read as UTF-8; each maximal ill-formed subsequence becomes
/// U+FFFD.
[[nodiscard]] std::u32string decode_utf8(std::string_view bytes);

/// The UTF-8 form of `text`.
[[nodiscard]] std::string encode_utf8(std::u32string_view text);

[[nodiscard]] constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
[[nodiscard]] constexpr bool is_ascii_alpha(char32_t c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
[[nodiscard]] constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
[[nodiscard]] constexpr char32_t to_ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
/// The value of a hexadecimal digit (any case); the caller checks is_ascii_hex_digit first.
[[nodiscard]] constexpr unsigned hex_digit_value(char32_t c) {
  return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

}  // namespace tarnwick
