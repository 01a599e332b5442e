#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

/// Decodes an HTTP body to UTF-8 by the WHATWG "decode" algorithm: a byte-order mark picks
/// UTF-8, UTF-16LE or UTF-16BE and is dropped; otherwise the encoding named by the charset
/// parameter of `content_type` is used (UTF-8 when there is none or the label is unknown).
/// Malformed input becomes U+FFFD. A valid UTF-8 body, and an all-ASCII body in an encoding
/// that keeps ASCII as is, is returned without a copy. `known_utf8` tells that the whole
/// body is already known to be well-formed UTF-8, so it is not checked again.
[[nodiscard]] std::string decode_http_body(std::string body, std::string_view content_type,
                                           bool known_utf8 = false);

/// The charset parameter of a Content-Type value, unquoted, or nothing when the value is not
/// a valid MIME type or has no charset. Several header lines joined with commas are read as
/// the Fetch Standard reads them: the last valid MIME type counts, and it keeps the charset of
/// an earlier one of the same type when it names none itself.
[[nodiscard]] std::optional<std::string> content_type_charset(std::string_view content_type);

}  // namespace tarnwick
