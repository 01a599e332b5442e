/*
 * Maps the descriptors from pipe(), read end first, onto TestPipe.
 */
#include <unistd.h>

#include "base/test_pipe.h"

namespace tarnwick {

TestPipe make_test_pipe() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  return {fds[0], fds[1]};
}

}  // namespace tarnwick
