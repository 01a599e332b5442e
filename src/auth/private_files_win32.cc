/*
 * Keeps the store's files through Win32 calls, turning UTF-8 paths into wide ones just before each
 * call. Security attributes are left null, so new files and directories take the default access
 * rights, inherited from their parent where it has inheritable ones. A write makes the directory,
 * fills and flushes a randomly named temporary file, closes it and moves it over the target. A
 * missing file or directory is an ordinary result when reading and removing; other failures carry
 * the system's error text.
 */
#include <windows.h>

#include <array>
#include <cstdlib>
#include <string>

#include "auth/private_files.h"
#include "auth/system_random.h"
#include "base/os_error.h"
#include "base/wide_text_win32.h"

namespace tarnwick {
namespace {

// Reads the thread's last error, so it has to run before any clean-up call that could replace that
// value.
std::unexpected<ProxyError> os_failure(std::string message) {
  return fail(
      ProxyError(std::move(message)).with_cause(os_error_text(static_cast<int>(::GetLastError()))));
}

struct HandleCloser {
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so this is the value that
  // means nothing to close.
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// A missing directory gives ERROR_PATH_NOT_FOUND and a missing file ERROR_FILE_NOT_FOUND; callers
// treat both as nothing stored.
bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// For k.json the result is k.json. followed by 16 hex digits and .tmp. The random part keeps
// writers running at once from sharing a temporary file.
Result<std::string> temporary_name(std::string_view name) {
  std::array<std::uint8_t, 8> bytes{};
  if (auto filled = fill_system_random(bytes); !filled) return fail(filled.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = std::string(name) + ".";
  for (const std::uint8_t b : bytes) {
    // High half first: 0x3F gives "3" and then "f".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out + ".tmp";
}

}  // namespace

Result<std::string> store_directory() {
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  // An empty value must not pass, or the result would be \tarnwick\auth at the root of the current
  // drive.
  if (local == nullptr || local[0] == L'\0') {
    return fail("Failed to find the token store: LOCALAPPDATA is not set");
  }
  return wide_to_utf8(local).text + "\\tarnwick\\auth";
}

std::string store_path(std::string_view directory, std::string_view name) {
  return std::string(directory) + "\\" + std::string(name);
}

Result<std::optional<std::string>> read_private_file(std::string_view directory,
                                                     std::string_view name) {
  const std::string path = store_path(directory, name);
  // Sharing read, write and delete means that this open handle does not by itself shut out others
  // who open or delete the file meanwhile.
  HandleCloser file{::CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    if (is_missing(::GetLastError())) return std::nullopt;
    return os_failure("Failed to read token store " + path);
  }
  std::string text;
  std::array<char, 8192> buffer{};
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(file.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return os_failure("Failed to read token store " + path);
    }
    // A successful read of zero bytes is the end of the file, so an empty file gives an empty
    // string, not nullopt.
    if (got == 0) return text;
    text.append(buffer.data(), got);
  }
}

Result<void> make_private_directory(std::string_view directory) {
  const std::string path(directory);
  // Each directory on the way, skipping a drive ("C:") and the start of a UNC path; what
  // cannot be made shows in the check below.
  for (std::size_t sep = path.find('\\');; sep = path.find('\\', sep + 1)) {
    // For C:\a\b the parts are C:, C:\a and C:\a\b, and the first is skipped. A path starting with
    // two backslashes first gives an empty part and a lone backslash, both skipped.
    const std::string part = path.substr(0, sep);
    if (!part.ends_with(':') && part.find_first_not_of('\\') != std::string::npos) {
      ::CreateDirectoryW(utf8_to_wide(part).c_str(), nullptr);
    }
    if (sep == std::string::npos) break;
  }
  // CreateDirectoryW also fails for a directory that exists, so its results are ignored and only
  // the full path is judged.
  const DWORD attributes = ::GetFileAttributesW(utf8_to_wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return os_failure("Failed to make token store " + path);
  }
  return {};
}

Result<void> write_private_file(std::string_view directory, std::string_view name,
                                std::string_view bytes) {
  if (auto made = make_private_directory(directory); !made) return made;
  const std::string path = store_path(directory, name);
  auto temporary = temporary_name(name);
  if (!temporary) return fail(temporary.error());
  const std::wstring temporary_path = utf8_to_wide(store_path(directory, *temporary));
  {
    // CREATE_NEW fails if the name exists, and share mode 0 keeps others out during the write. The
    // enclosing block closes the handle before the move, which would fail on a file still open
    // without delete sharing.
    HandleCloser file{::CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE)
      return os_failure("Failed to write token store " + path);
    DWORD put = 0;
    // A short write counts as a failure, and the flush runs only after a complete one.
    if (!::WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put != bytes.size() || !::FlushFileBuffers(file.handle)) {
      // The error is captured before the clean-up calls can change it. The handle is closed by
      // hand because the file cannot be deleted while it is open unshared; the exchange leaves the
      // destructor nothing to close twice.
      auto failure = os_failure("Failed to write token store " + path);
      ::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE));
      ::DeleteFileW(temporary_path.c_str());
      return failure;
    }
  }
  // Write-through makes the call return only once the move has reached the disk.
  if (!::MoveFileExW(temporary_path.c_str(), utf8_to_wide(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The target keeps its old contents here; only the temporary file is removed.
    auto failure = os_failure("Failed to write token store " + path);
    ::DeleteFileW(temporary_path.c_str());
    return failure;
  }
  return {};
}

Result<void> remove_private_file(std::string_view directory, std::string_view name) {
  const std::string path = store_path(directory, name);
  if (!::DeleteFileW(utf8_to_wide(path).c_str()) && !is_missing(::GetLastError())) {
    return os_failure("Failed to delete token store " + path);
  }
  return {};
}

}  // namespace tarnwick
