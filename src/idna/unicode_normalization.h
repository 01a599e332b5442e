#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

/// `text` in Unicode Normalization Form C (canonical decomposition, canonical ordering,
/// canonical composition).
[[nodiscard]] std::u32string to_nfc(std::u32string_view text);

/// The canonical combining class of `c` (0 for starters).
[[nodiscard]] std::uint8_t combining_class(char32_t c);

}  // namespace tarnwick
