#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

/// The encodings of the WHATWG Encoding Standard. The single-byte encodings are contiguous
/// (Ibm866 to XMacCyrillic); the generated tables rely on this order.
enum class Encoding : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

/// The encoding a label names ("get an encoding": ASCII white space around it is ignored,
/// letters match in either case), or nothing for an unknown label.
[[nodiscard]] std::optional<Encoding> encoding_for_label(std::string_view label);

/// The encoding's name as the standard writes it ("UTF-8", "windows-1252", "Shift_JIS").
[[nodiscard]] std::string_view encoding_name(Encoding encoding);

/// Whether every ASCII byte stands for itself outside a multi-byte sequence, so that
/// all-ASCII input decodes to itself.
[[nodiscard]] bool is_ascii_compatible(Encoding encoding);

/// Decodes `bytes` with the decoder of `encoding` (no byte-order-mark handling), appending
/// UTF-8 to `out`; malformed input becomes U+FFFD wherever the decoder reports an error.
void decode_to_utf8(Encoding encoding, std::string_view bytes, std::string& out);

}  // namespace tarnwick
