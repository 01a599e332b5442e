/*
 * Adapts the UTF-16 conversions to wchar_t by viewing the same code units under the other type.
 */
#include "base/wide_text_win32.h"

namespace tarnwick {

// The casts below keep the unit count unchanged, which needs equal sizes.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

Utf8Conversion wide_to_utf8(std::wstring_view text) {
  return utf16_to_utf8({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

std::wstring utf8_to_wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return {reinterpret_cast<const wchar_t*>(units.data()), units.size()};
}

}  // namespace tarnwick
