#include "transports/pipe/local_stream.h"

namespace tarnwick {

// Placeholder until the Windows named-pipe client lands: connecting fails with a clear error.
Result<LocalStream> LocalStream::connect(const std::string&) {
  return fail("named pipes are not supported in this Windows build yet");
}

Result<void> LocalStream::write_all(std::string_view) const {
  return fail("named pipes are not supported in this Windows build yet");
}

std::expected<bool, int> LocalStream::read_line(std::string&) {
  return false;
}

}  // namespace tarnwick
