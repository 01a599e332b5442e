// arc4random for the static libstdc++ (std::random_device calls it), defined in the program
// over getrandom(2). glibc gained its own only in 2.36; taking this one keeps the program
// starting on glibc 2.34, the C library of the long-term releases still in service. Hidden,
// so that shared libraries keep glibc's.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" [[gnu::visibility("hidden")]] std::uint32_t arc4random() noexcept {
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // As in glibc's: arc4random has no way to report a failure, and a guessable value
      // must not be returned in its place.
      std::abort();
    }
  }
  return value;
}
