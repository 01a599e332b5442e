#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// The SHA-256 digest of `bytes`, from the system's crypto library (libcrypto on Linux,
/// BCrypt on Windows).
[[nodiscard]] Result<Sha256Digest> sha256(std::string_view bytes);

}  // namespace tarnwick
