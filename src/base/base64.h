#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

/// `bytes` in base64url without padding (RFC 4648 section 5), as PKCE and `state` use it.
[[nodiscard]] std::string base64url_encode(std::span<const std::uint8_t> bytes);

/// `bytes` in standard base64 with padding (RFC 4648 section 4).
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

/// The bytes of a padded standard base64 text; nullopt for any other text.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tarnwick
