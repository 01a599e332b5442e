#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

/// The registered reason phrase of an HTTP status code ("Not Found"), or an empty view
/// for a code that has none.
[[nodiscard]] std::string_view reason_phrase(std::uint16_t status);

/// The status as messages show it: "404 Not Found", "599 <unknown status code>".
[[nodiscard]] std::string format_status(std::uint16_t status);

/// Whether `status` is in 200-299.
[[nodiscard]] constexpr bool is_success_status(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

}  // namespace tarnwick
