#include "transports/stdio/stdio_transport.h"

#include <vector>

#include "base/fd_io.h"
#include "base/text.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/upstream_reply.h"
#include "transports/stdio/child_process.h"

namespace tarnwick {

struct StdioTransport::State {
  explicit State(ChildProcess started)
      : child(std::move(started)), stdout_reader(child.stdout_handle()) {}

  ChildProcess child;
  LineReader stdout_reader;  // keeps bytes after a reply line for the next request
  UpstreamReplyReader replies{UpstreamReplyReader::Relayout::Rewrite};
};

StdioTransport::StdioTransport(std::unique_ptr<State> state) : state_(std::move(state)) {}
StdioTransport::StdioTransport(StdioTransport&&) noexcept = default;
StdioTransport& StdioTransport::operator=(StdioTransport&&) noexcept = default;
StdioTransport::~StdioTransport() = default;

Result<StdioTransport> StdioTransport::spawn(std::string_view command,
                                             const std::optional<std::string>& args) {
  const std::vector<std::string> arguments =
      args ? split_white_space(*args) : std::vector<std::string>{};
  auto child = ChildProcess::start(std::string(command), arguments);
  if (!child) return fail(ProxyError::wrap("Failed to spawn MCP server process", child.error()));
  return StdioTransport(std::make_unique<State>(std::move(*child)));
}

Result<UpstreamReply> StdioTransport::exchange(std::string_view method, JsonValue params) {
  const std::string request_text = upstream_request_line(method, std::move(params));
  if (auto written = state_->child.write_input(request_text, state_->stdout_reader); !written) {
    return fail(write_error_text(written.error()));
  }
  return state_->replies.read_line_reply(state_->stdout_reader);
}

void StdioTransport::release() {
  state_->replies.release();
}

}  // namespace tarnwick
