#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/proxy_error.h"

namespace tarnwick {

/// Fills `out` from the operating system's random source (getrandom on Linux,
/// BCryptGenRandom on Windows). Fails only when that source fails; nothing weaker is used.
[[nodiscard]] Result<void> fill_system_random(std::span<std::uint8_t> out);

}  // namespace tarnwick
