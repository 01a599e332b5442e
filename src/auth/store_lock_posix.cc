/*
 * Takes the lock on Linux by opening the file and placing a non-blocking write lock on that open
 * file description.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "auth/store_lock.h"
#include "base/os_error.h"
#include "base/unique_handle.h"

namespace tarnwick {

Result<std::optional<StoreLock>> StoreLock::try_take(std::string_view path) {
  const std::string file(path);
  UniqueHandle fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    return fail(ProxyError("Failed to open lock " + file).with_cause(os_error_text(errno)));
  }
  // Zeroed as a whole, since an OFD lock requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // the whole file: start 0, length 0
  while (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return std::nullopt;
    return fail(ProxyError("Failed to lock " + file).with_cause(os_error_text(errno)));
  }
  // The descriptor passes to the StoreLock, whose destructor closes it.
  return StoreLock(fd.release());
}

}  // namespace tarnwick
