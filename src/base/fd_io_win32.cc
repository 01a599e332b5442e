#include <windows.h>

#include <algorithm>

#include "base/fd_io.h"

namespace tarnwick {

namespace {

// ReadFile and WriteFile count in 32 bits; larger requests go in parts.
constexpr std::size_t kMaxTransfer = 1u << 30;

}  // namespace

// A pipe whose writer has closed fails with ERROR_BROKEN_PIPE: that is its end of input,
// as is an invalid handle (like EBADF on POSIX systems).
std::expected<std::size_t, int> read_some(NativeHandle handle, char* data, std::size_t size) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min(size, kMaxTransfer));
  if (::ReadFile(handle, data, wanted, &got, nullptr)) return got;
  const DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE) {
    return 0;
  }
  return std::unexpected(static_cast<int>(error));
}

std::expected<std::size_t, int> write_some(NativeHandle handle, std::string_view data) {
  DWORD put = 0;
  const auto size = static_cast<DWORD>(std::min(data.size(), kMaxTransfer));
  if (::WriteFile(handle, data.data(), size, &put, nullptr)) return put;
  return std::unexpected(static_cast<int>(::GetLastError()));
}

}  // namespace tarnwick
