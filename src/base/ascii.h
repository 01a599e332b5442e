#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tarnwick {

/// ASCII character classes and case folding, for protocol text (schemes, host names, labels,
/// header and parameter names) where case is folded in ASCII only.

[[nodiscard]] constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
[[nodiscard]] constexpr bool is_ascii_alpha(char32_t c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
[[nodiscard]] constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
/// The value of a hexadecimal digit (any case); the caller checks is_ascii_hex_digit first.
[[nodiscard]] constexpr unsigned hex_digit_value(char32_t c) {
  return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

[[nodiscard]] constexpr char32_t to_ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
[[nodiscard]] constexpr char to_ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

/// Whether `c` may stand in an HTTP token: a letter, a digit or one of !#$%&'*+-.^_`|~.
[[nodiscard]] constexpr bool is_http_token_char(char c) {
  return is_ascii_alpha(static_cast<unsigned char>(c)) ||
         is_ascii_digit(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

/// Whether `text` is an HTTP token (a header name, a media type, a scheme of a challenge).
[[nodiscard]] constexpr bool is_http_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_http_token_char);
}

/// `text` with A-Z lowered; every other byte as it is.
[[nodiscard]] inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

/// Whether `a` and `b` are equal once A-Z are lowered in both.
[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b,
                            [](char x, char y) { return to_ascii_lower(x) == to_ascii_lower(y); });
}

/// Whether `text` starts with `prefix`, A-Z lowered in both.
[[nodiscard]] constexpr bool starts_with_ignoring_ascii_case(std::string_view text,
                                                             std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

/// Whether `text` ends with `suffix`, A-Z lowered in both.
[[nodiscard]] constexpr bool ends_with_ignoring_ascii_case(std::string_view text,
                                                           std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

/// Whether `text` holds `lower_word` (in lower case) once A-Z are lowered in `text`.
[[nodiscard]] constexpr bool contains_ignoring_ascii_case(std::string_view text,
                                                          std::string_view lower_word) {
  const auto lower = [](char c) { return to_ascii_lower(c); };
  return !std::ranges::search(text, lower_word, {}, lower).empty();
}

}  // namespace tarnwick
