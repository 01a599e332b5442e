#include <windows.h>

#include "base/environment.h"
#include "base/wide_text_win32.h"

namespace tarnwick {

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = utf8_to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is also the length of a variable set to nothing.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return wide_to_utf8(value).text;
    }
    // Too small: `length` is the size it needs, its terminating null included.
    value.resize(length);
  }
}

}  // namespace tarnwick
