#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

/// The Punycode (RFC 3492) form of `label`, lowercase, without the "xn--" prefix; nullopt
/// when the label is too long to encode.
[[nodiscard]] std::optional<std::string> punycode_encode(std::u32string_view label);

/// The code points that Punycode `text` (without the "xn--" prefix) stands for; nullopt when
/// it is malformed, overflows or decodes to something that is no Unicode scalar value.
[[nodiscard]] std::optional<std::u32string> punycode_decode(std::string_view text);

}  // namespace tarnwick
