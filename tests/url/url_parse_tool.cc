// Reads URL texts from standard input and writes what the project's URL parser makes of
// them, for comparison with another implementation. One request per line: the text in
// hexadecimal UTF-8, optionally a space and a base URL in the same form. One answer per
// line: the parsed URL's serialisation in hexadecimal, or "-", a space and the reason when
// parsing fails.
#include <iostream>
#include <optional>
#include <string>

#include "url/url.h"

namespace {

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::string answer(std::string_view line) {
  const std::size_t space = line.find(' ');
  const auto text = from_hex(line.substr(0, space));
  if (!text) return "bad request";
  std::optional<tarnwick::Url> base;
  if (space != std::string_view::npos) {
    const auto base_text = from_hex(line.substr(space + 1));
    if (!base_text) return "bad request";
    auto parsed = tarnwick::parse_url(*base_text);
    if (!parsed) return "bad base";
    base = std::move(*parsed);
  }
  auto url = tarnwick::parse_url(*text, base ? &*base : nullptr);
  return url ? to_hex(url->href()) : "- " + url.error().message();
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) std::cout << answer(line) << '\n';
  return std::cout.flush() ? 0 : 1;
}
