/*
 * Takes the lock on Windows by opening or creating the file and locking its whole range without
 * waiting.
 */
#include <windows.h>

#include <string>

#include "auth/store_lock.h"
#include "base/os_error.h"
#include "base/wide_text_win32.h"

namespace tarnwick {

Result<std::optional<StoreLock>> StoreLock::try_take(std::string_view path) {
  const std::string file(path);
  // Sharing is allowed so that a second opener gets past this call and meets the lock itself,
  // which is reported as nullopt and not as a failed open.
  HANDLE handle = ::CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return fail(ProxyError("Failed to open lock " + file)
                    .with_cause(os_error_text(static_cast<int>(::GetLastError()))));
  }
  // Zero offsets with both length halves at MAXDWORD cover the file from its start.
  OVERLAPPED at{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &at)) {
    // Read before CloseHandle, which may replace the last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::nullopt;
    return fail(
        ProxyError("Failed to lock " + file).with_cause(os_error_text(static_cast<int>(error))));
  }
  return StoreLock(handle);
}

}  // namespace tarnwick
