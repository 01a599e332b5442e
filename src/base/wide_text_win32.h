#pragma once

#include <string>
#include <string_view>

#include "base/utf16.h"

namespace tarnwick {

// Windows' wide strings are UTF-16 in wchar_t units.

/// `text` as UTF-8, each unpaired surrogate replaced by U+FFFD.
[[nodiscard]] Utf8Conversion wide_to_utf8(std::wstring_view text);

/// `text` as a wide string, each ill-formed UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::wstring utf8_to_wide(std::string_view text);

}  // namespace tarnwick
