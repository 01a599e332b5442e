#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The decoders of the non-CJK legacy encodings and of UTF-16. Each decodes the whole of
// `bytes` and appends UTF-8 to `out`, every decoder error becoming one U+FFFD.
namespace tarnwick::encoding_decoders {

/// A single-byte encoding: ASCII as is, 0x80-0xFF through `index` (0 marks an unmapped byte).
void decode_single_byte(const std::array<std::uint16_t, 128>& index, std::string_view bytes,
                        std::string& out);

/// UTF-16BE or UTF-16LE: unpaired surrogates and an odd last byte become U+FFFD.
void decode_utf16(bool big_endian, std::string_view bytes, std::string& out);

/// The replacement encoding: one U+FFFD for any non-empty input.
void decode_replacement(std::string_view bytes, std::string& out);

/// x-user-defined: ASCII as is, 0x80-0xFF to U+F780-U+F7FF.
void decode_x_user_defined(std::string_view bytes, std::string& out);

}  // namespace tarnwick::encoding_decoders
