/*
 * Fills the span from getrandom, looping until every byte is written.
 */
#include <sys/random.h>

#include <cerrno>

#include "auth/system_random.h"
#include "base/os_error.h"

namespace tarnwick {

Result<void> fill_system_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // A call may return fewer bytes than asked, so the next continues after them; EINTR simply
    // goes round again.
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return fail(ProxyError("Failed to read random bytes").with_cause(os_error_text(errno)));
    }
  }
  return {};
}

}  // namespace tarnwick
