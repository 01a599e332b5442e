#include <windows.h>

#include "base/environment.h"
#include "base/wide_text_win32.h"

namespace tarnwick {

// The C runtime's environment is in the ANSI code page, which loses characters; the wide
// block has them all.
std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide_name = utf8_to_wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    // 0 is both an empty value and a missing one; only the error tells them apart.
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return wide_to_utf8(value).text;
    }
    value.resize(length);
  }
}

}  // namespace tarnwick
