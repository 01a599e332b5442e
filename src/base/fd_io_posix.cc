/*
 * Wraps read and write so that a call interrupted by a signal is made again and other failures
 * come back as errno values.
 */
#include <unistd.h>

#include <cerrno>

#include "base/fd_io.h"

namespace tarnwick {

std::expected<std::size_t, int> read_some(NativeHandle handle, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(handle, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // A descriptor that is not open, such as kNoHandle, ends the input instead of failing.
    if (errno == EBADF) return 0;
    return std::unexpected(errno);
  }
}

std::expected<std::size_t, int> write_some(NativeHandle handle, std::string_view data) {
  for (;;) {
    const ssize_t n = ::write(handle, data.data(), data.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return std::unexpected(errno);
  }
}

}  // namespace tarnwick
