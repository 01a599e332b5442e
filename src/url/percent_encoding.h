#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

/// Which ASCII code points a URL component percent-encodes; every code point past U+007E is.
using PercentEncodeSet = std::array<bool, 128>;

namespace percent_encode_sets {

constexpr PercentEncodeSet with(PercentEncodeSet set, std::string_view extra) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr PercentEncodeSet c0_control() {
  PercentEncodeSet set{};
  for (std::size_t c = 0; c < 0x20; ++c) set[c] = true;
  set[0x7F] = true;
  return set;
}

// The sets of the WHATWG URL Standard that http and https URLs use.
inline constexpr PercentEncodeSet kFragment = with(c0_control(), " \"<>`");
inline constexpr PercentEncodeSet kQuery = with(c0_control(), " \"#<>");
inline constexpr PercentEncodeSet kSpecialQuery = with(kQuery, "'");
inline constexpr PercentEncodeSet kPath = with(kQuery, "?`{}");
inline constexpr PercentEncodeSet kUserinfo = with(kPath, "/:;=@[\\]^|");

}  // namespace percent_encode_sets

/// Appends `c` to `out`: as it is, or as the %XX of each of its UTF-8 bytes when `set` holds it.
void percent_encode(std::string& out, char32_t c, const PercentEncodeSet& set);

/// `text` with every %XX (two hexadecimal digits) replaced by its byte.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace tarnwick
