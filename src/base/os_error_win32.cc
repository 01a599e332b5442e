#include <windows.h>

#include <string_view>

#include "base/os_error.h"
#include "base/wide_text_win32.h"

namespace tarnwick {

std::string os_error_text(int error_number) {
  const auto code = static_cast<DWORD>(error_number);
  wchar_t buffer[1024];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, sizeof buffer / sizeof buffer[0],
                                  nullptr);
  if (length == 0) return "Unknown error " + std::to_string(code);
  // System messages end in a line break (and some in a space before it).
  while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' ||
                        buffer[length - 1] == L' ')) {
    --length;
  }
  return wide_to_utf8(std::wstring_view(buffer, length)).text;
}

}  // namespace tarnwick
