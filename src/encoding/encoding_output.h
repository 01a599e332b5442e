#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"

// Helpers shared by the decoders: writing code points as UTF-8 and skipping ASCII in bulk.
namespace tarnwick::encoding_output {

using tarnwick::append_utf8;

/// Appends U+FFFD, what a decoder error becomes.
inline void append_replacement(std::string& out) {
  out.append("\xEF\xBF\xBD", 3);
}

/// Length of the run of ASCII bytes at the start of `bytes`, checked eight bytes at a time.
inline std::size_t ascii_prefix_length(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

/// The byte at `i` as an unsigned value.
inline std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

}  // namespace tarnwick::encoding_output
