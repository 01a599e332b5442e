/*
 * Converts between UTF-8 bytes and code points. Decoding has no failure result: an ill-formed
 * piece becomes U+FFFD and reading goes on after it, with the second byte held to bounds chosen by
 * the lead byte.
 */
#include "base/ascii.h"

#include <cstdint>

#include "base/text.h"

namespace tarnwick {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The number of continuation bytes after lead byte `b`, and the bounds of the second byte
// that keep the sequence well-formed (no overlong forms, surrogates or values past U+10FFFF).
struct Lead {
  int continuation = -1;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

Lead lead_of(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {1};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return {3};
  return {};
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Lead lead = lead_of(b);
    if (lead.continuation < 0) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t c = b & (0x3F >> lead.continuation);
    std::size_t j = i + 1;
    int read = 0;
    for (; read < lead.continuation && j < bytes.size(); ++read, ++j) {
      const auto next = static_cast<std::uint8_t>(bytes[j]);
      const std::uint8_t low = read == 0 ? lead.low : 0x80;
      const std::uint8_t high = read == 0 ? lead.high : 0xBF;
      if (next < low || next > high) break;
      c = (c << 6) | (next & 0x3F);
    }
    out.push_back(read == lead.continuation ? c : kReplacement);
    // The byte that broke a sequence is not consumed, so it is decoded afresh: E2 82 78 gives one
    // U+FFFD, then 'x'. ED A0 80 gives three, as A0 and 80 cannot lead.
    i = j;
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace tarnwick
