/*
 * Writes code points as UTF-8 percent escapes where a set asks for it, and turns escapes back into
 * bytes.
 */
#include "url/percent_encoding.h"

#include "base/ascii.h"
#include "base/text.h"

namespace tarnwick {

void percent_encode(std::string& out, char32_t c, const PercentEncodeSet& set) {
  // The range test comes first because `set` has only 128 entries.
  if (c < 0x80 && !set[c]) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Too near the end for two digits, both become 0, which is no hex digit, so the `%` is copied
    // as it is.
    const auto high = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto low = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (text[i] == '%' && is_ascii_hex_digit(high) && is_ascii_hex_digit(low)) {
      out.push_back(static_cast<char>(hex_digit_value(high) * 16 + hex_digit_value(low)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace tarnwick
