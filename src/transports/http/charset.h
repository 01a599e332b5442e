#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// Decodes an HTTP body to UTF-8 by the WHATWG "decode" algorithm: a byte-order mark picks
/// UTF-8, UTF-16LE or UTF-16BE and is dropped; otherwise the encoding named by the charset
/// parameter of `content_type` is used (UTF-8 when there is none or the label is unknown).
/// Malformed input becomes U+FFFD. A valid UTF-8 body is returned without a copy.
[[nodiscard]] std::string decode_http_body(std::string body, std::string_view content_type);

}  // namespace tarnwick
