#include "transports/stdio/stdio_transport.h"

namespace tarnwick {

struct StdioTransport::State {};

StdioTransport::StdioTransport(std::unique_ptr<State> state) : state_(std::move(state)) {}
StdioTransport::StdioTransport(StdioTransport&&) noexcept = default;
StdioTransport& StdioTransport::operator=(StdioTransport&&) noexcept = default;
StdioTransport::~StdioTransport() = default;

Result<StdioTransport> StdioTransport::spawn(std::string_view, const std::optional<std::string>&) {
  return fail("Failed to spawn MCP server process");
}

Result<std::string> StdioTransport::exchange(std::string_view) { return fail("not available"); }

Result<JsonValue> send_stdio_request(StdioTransport&, std::string_view, JsonValue) {
  return fail("STDIO transport is not available yet");
}

}  // namespace tarnwick
