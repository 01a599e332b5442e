#include <windows.h>

#include <algorithm>

#include "base/fd_io.h"
#include "base/os_error.h"
#include "base/wide_text_win32.h"
#include "transports/pipe/local_stream.h"

namespace tarnwick {

namespace {

// Read and write, each end of a duplex pipe.
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
// Overlapped; the server may identify the client but not act as it.
constexpr DWORD kFlags = FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
static_assert(kAccess == 0xC0000000 && kFlags == 0x40110000);

// ReadFile and WriteFile count in 32 bits; larger writes go in parts.
constexpr std::size_t kMaxTransfer = 1u << 30;

// The event an overlapped read or write of this thread is waited on; one for the thread's
// whole life, since the system clears it as each transfer starts.
HANDLE transfer_event() {
  thread_local const UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return event.get();
}

// Runs one overlapped read or write on the pipe and waits for it to end: the program is
// synchronous. `start` issues the call with the OVERLAPPED it is given. Gives the number of
// bytes moved, or the error code.
// `cancelled` ends it at once: a cancel that came before the call was issued is seen here.
template <typename Start>
std::expected<DWORD, DWORD> transfer(HANDLE pipe, const std::atomic<bool>& cancelled, Start start) {
  if (cancelled.load()) return std::unexpected(static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  OVERLAPPED overlapped{};
  overlapped.hEvent = transfer_event();
  if (overlapped.hEvent == nullptr) return std::unexpected(::GetLastError());
  DWORD moved = 0;
  if (start(&overlapped) || ::GetLastError() == ERROR_IO_PENDING) {
    if (cancelled.load()) (void)::CancelIoEx(pipe, &overlapped);
    if (::GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) return moved;
  }
  const DWORD error = ::GetLastError();
  // A message longer than the buffer: what fits has been read, the rest comes next.
  if (error == ERROR_MORE_DATA) {
    (void)::GetOverlappedResult(pipe, &overlapped, &moved, FALSE);
    return moved;
  }
  return std::unexpected(error);
}

}  // namespace

// One attempt, without WaitNamedPipe: a missing pipe or one whose instances are all busy
// fails at once.
Result<LocalStream> LocalStream::connect(const std::string& full_path) {
  HANDLE pipe = ::CreateFileW(utf8_to_wide(full_path).c_str(), kAccess, 0, nullptr, OPEN_EXISTING,
                              kFlags, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    return fail(os_error_text(static_cast<int>(::GetLastError())));
  }
  return LocalStream(UniqueHandle(pipe));
}

Result<void> LocalStream::write_all(std::string_view data) const {
  HANDLE pipe = stream_.get();
  while (!data.empty()) {
    const auto size = static_cast<DWORD>(std::min(data.size(), kMaxTransfer));
    auto written = transfer(pipe, *cancelled_, [&](OVERLAPPED* overlapped) {
      return ::WriteFile(pipe, data.data(), size, nullptr, overlapped);
    });
    if (!written) return fail(write_error_text(static_cast<int>(written.error())));
    if (*written == 0) return fail(write_error_text(0));
    data.remove_prefix(*written);
  }
  return {};
}

// Pending reads and writes of any thread end with ERROR_OPERATION_ABORTED; those issued later
// see the flag.
void LocalStream::cancel() const {
  cancelled_->store(true);
  (void)::CancelIoEx(stream_.get(), nullptr);
}

// The server closing its end (a broken pipe) is the end of the stream.
std::expected<std::size_t, int> LocalStream::receive(char* data, std::size_t size) const {
  HANDLE pipe = stream_.get();
  const auto wanted = static_cast<DWORD>(std::min(size, kMaxTransfer));
  auto got = transfer(pipe, *cancelled_, [&](OVERLAPPED* overlapped) {
    return ::ReadFile(pipe, data, wanted, nullptr, overlapped);
  });
  if (got) return *got;
  if (got.error() == ERROR_BROKEN_PIPE || got.error() == ERROR_PIPE_NOT_CONNECTED) return 0;
  return std::unexpected(static_cast<int>(got.error()));
}

}  // namespace tarnwick
