#include "base/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tarnwick {

// A standard descriptor that the process was started without is held on /dev/null, opened
// the wrong way round so that reads and writes still fail with EBADF as on a closed one.
// Otherwise the next pipe or socket would take its number: the loop would read the
// upstream's replies as requests, or diagnostics would land in the upstream's input.
// Both signals are set here whatever the process inherited: a launcher that replaced itself
// with this program (execve from node) leaves them ignored, a shell leaves them default.
void prepare_standard_streams() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    (void)open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  }
}

NativeHandle standard_input() {
  return STDIN_FILENO;
}

NativeHandle standard_output() {
  return STDOUT_FILENO;
}

NativeHandle standard_error() {
  return STDERR_FILENO;
}

}  // namespace tarnwick
