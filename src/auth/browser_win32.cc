/*
 * Opens a web address on Windows, either with the program named in BROWSER or through the shell's
 * default handler. The BROWSER path builds a quoted command line, opens the null device for the
 * standard streams and creates the process with an explicit list of inheritable handles. Both
 * paths report failure through start_failure, which relies on the thread's last-error code still
 * being the one from the failed call.
 */
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "auth/browser.h"
#include "base/os_error.h"
#include "base/wide_text_win32.h"

namespace tarnwick {
namespace {

// `argument` quoted as CommandLineToArgvW reads it back.
void append_quoted(std::wstring& line, std::wstring_view argument) {
  line.push_back(L'"');
  // Counts the backslashes seen but not yet written, because how many to write depends on what
  // follows them.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: there each is doubled and one more escapes the
    // quote, elsewhere they stay as they are. For a\"b the count is 1 at the quote, so 3
    // backslashes and the quote are written; for a\b just 1 is written.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

// Takes the cause from the last-error code and not from a parameter, which is why start_program
// puts its saved code back before calling this.
std::unexpected<ProxyError> start_failure(std::string_view program) {
  return fail(ProxyError("Failed to start the browser " + std::string(program))
                  .with_cause(os_error_text(static_cast<int>(::GetLastError()))));
}

// Starts `program url` with the null device as its standard streams and leaves it running.
Result<void> start_program(const std::wstring& program, std::string_view url) {
  std::wstring line;
  append_quoted(line, program);
  line.push_back(L' ');
  append_quoted(line, utf8_to_wide(url));
  // The TRUE makes both null-device handles inheritable, which a handle must be to appear in the
  // inheritance list below.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  HANDLE null_out = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
  // Only the two null-device handles are inherited, never the client's pipes.
  HANDLE inherited[] = {null_in, null_out};
  // The first call has no buffer and serves only to learn the size; the second one fills the list.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  // The size is in bytes, so it is divided by the width of wchar_t, and the extra element covers a
  // remainder. With 2-byte characters, 48 bytes give 25 elements, or 50 bytes.
  std::wstring storage(size / sizeof(wchar_t) + 1, L'\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  const bool initialized = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0;
  // The list keeps a pointer to `inherited` and not a copy, so that array and `storage` must both
  // live until the process has been created and the list deleted.
  BOOL started = initialized && null_in != INVALID_HANDLE_VALUE &&
                 null_out != INVALID_HANDLE_VALUE &&
                 ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in;
  startup.StartupInfo.hStdOutput = null_out;
  startup.StartupInfo.hStdError = null_out;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  if (started) {
    // CreateProcessW may write to the command line, hence the mutable line.data(). Handle
    // inheritance must be TRUE for the standard streams to reach the child; the attribute list
    // then narrows it to the listed handles.
    started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                               &startup.StartupInfo, &process);
  }
  // Saved before the cleanup, since CloseHandle and the other calls below may overwrite the code.
  const DWORD error = ::GetLastError();
  if (initialized) ::DeleteProcThreadAttributeList(attributes);
  if (null_in != INVALID_HANDLE_VALUE) ::CloseHandle(null_in);
  if (null_out != INVALID_HANDLE_VALUE) ::CloseHandle(null_out);
  if (!started) {
    ::SetLastError(error);
    return start_failure(wide_to_utf8(program).text);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

}  // namespace

Result<bool> open_browser(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return fail("Failed to start the browser: not a web address");
  }
  const wchar_t* browser = ::_wgetenv(L"BROWSER");
  if (browser != nullptr && browser[0] != L'\0') {
    if (auto started = start_program(browser, url); !started) return fail(started.error());
    return true;
  }
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      nullptr, L"open", utf8_to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; the HINSTANCE it returns is not a real
  // handle and needs no release.
  if (result <= 32) return start_failure("for the URL");
  return true;
}

}  // namespace tarnwick
