/*
 * Converts between UTF-16 and UTF-8 one code point at a time; ill-formed input becomes U+FFFD,
 * which only utf16_to_utf8 reports.
 */
#include "base/utf16.h"

#include "base/text.h"

namespace tarnwick {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  // Leaves 20 bits, ten for each half: U+1F600 gives 0xF600, hence 0xD83D then 0xDE00.
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

}  // namespace

Utf8Conversion utf16_to_utf8(std::u16string_view units) {
  Utf8Conversion result;
  result.text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // The increment consumes the low half, so the loop does not meet it again as unpaired.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      // append_utf8 takes only scalar values, so a lone half must not reach it.
      c = kReplacement;
      result.well_formed = false;
    }
    append_utf8(result.text, c);
  }
  return result;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no UTF-8 sequence gives more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (const char32_t c : decode_utf8(text)) append_utf16(out, c);
  return out;
}

}  // namespace tarnwick
