#include "transports/pipe/pipe_transport.h"

namespace tarnwick {

std::string full_pipe_path(std::string_view pipe) { return std::string(pipe); }

Result<std::string> NamedPipeTransport::exchange(std::string_view) const {
  return fail("named-pipe transport is not available yet");
}

Result<JsonValue> send_pipe_request(const NamedPipeTransport&, std::string_view, JsonValue) {
  return fail("named-pipe transport is not available yet");
}

}  // namespace tarnwick
