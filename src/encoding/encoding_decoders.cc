#include "encoding/encoding_decoders.h"

#include "encoding/encoding_output.h"

namespace tarnwick::encoding_decoders {

using encoding_output::append_replacement;
using encoding_output::append_utf8;
using encoding_output::ascii_prefix_length;
using encoding_output::byte_at;

namespace {

// Copies runs of ASCII whole and hands every other byte to `decode_high_byte`: the shape of
// every decoder in which each byte stands for itself or one code point.
template <typename DecodeHighByte>
void decode_bytewise(std::string_view bytes, std::string& out, DecodeHighByte decode_high_byte) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t run = ascii_prefix_length(bytes.substr(i));
    out.append(bytes.substr(i, run));
    i += run;
    if (i == bytes.size()) break;
    decode_high_byte(byte_at(bytes, i));
    ++i;
  }
}

}  // namespace

void decode_single_byte(const std::array<std::uint16_t, 128>& index, std::string_view bytes,
                        std::string& out) {
  decode_bytewise(bytes, out, [&](std::uint8_t byte) {
    const std::uint16_t code_point = index[byte - 0x80];
    if (code_point == 0) {
      append_replacement(out);
    } else {
      append_utf8(out, code_point);
    }
  });
}

namespace {

bool is_leading_surrogate(std::uint16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_trailing_surrogate(std::uint16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

void decode_utf16(bool big_endian, std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  std::uint16_t leading_surrogate = 0;
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const std::uint16_t first = byte_at(bytes, i);
    const std::uint16_t second = byte_at(bytes, i + 1);
    const auto unit =
        static_cast<std::uint16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    i += 2;
    if (leading_surrogate != 0) {
      const std::uint16_t leading = leading_surrogate;
      leading_surrogate = 0;
      if (is_trailing_surrogate(unit)) {
        append_utf8(out, 0x10000 + ((char32_t{leading} - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The unit that broke the pair is decoded again on its own.
      append_replacement(out);
      i -= 2;
      continue;
    }
    if (is_leading_surrogate(unit)) {
      leading_surrogate = unit;
    } else if (is_trailing_surrogate(unit)) {
      append_replacement(out);
    } else {
      append_utf8(out, unit);
    }
  }
  // A dangling byte, a dangling leading surrogate, or both: one error at the end.
  if (i < bytes.size() || leading_surrogate != 0) append_replacement(out);
}

void decode_replacement(std::string_view bytes, std::string& out) {
  if (!bytes.empty()) append_replacement(out);
}

void decode_x_user_defined(std::string_view bytes, std::string& out) {
  decode_bytewise(bytes, out, [&](std::uint8_t byte) { append_utf8(out, 0xF780 + byte - 0x80); });
}

}  // namespace tarnwick::encoding_decoders
