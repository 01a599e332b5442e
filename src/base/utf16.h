#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// UTF-16 converted to UTF-8, and whether it was well formed.
struct Utf8Conversion {
  std::string text;
  bool well_formed = true;  // false when an unpaired surrogate became U+FFFD
};

/// `units` as UTF-8, each unpaired surrogate replaced by U+FFFD.
[[nodiscard]] Utf8Conversion utf16_to_utf8(std::u16string_view units);

/// `text` as UTF-16, each maximal ill-formed UTF-8 subsequence replaced by U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

}  // namespace tarnwick
