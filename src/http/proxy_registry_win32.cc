#include "http/proxy_registry.h"

#include <windows.h>

#include "base/wide_text_win32.h"

namespace tarnwick {

namespace {

constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

bool proxy_enabled(HKEY key) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG status = ::RegQueryValueExW(key, L"ProxyEnable", nullptr, &type,
                                         reinterpret_cast<BYTE*>(&value), &size);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value == 1;
}

// The string value `name`, without its terminating NULs; nothing when it is missing or not
// a string.
std::optional<std::wstring> string_value(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD filled = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &filled) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  text.resize(filled / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> enabled_registry_proxy_server() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::string> server;
  if (proxy_enabled(key)) {
    if (auto text = string_value(key, L"ProxyServer")) server = wide_to_utf8(*text).text;
  }
  (void)::RegCloseKey(key);
  return server;
}

}  // namespace tarnwick
