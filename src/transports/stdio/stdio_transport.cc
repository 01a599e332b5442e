#include "transports/stdio/stdio_transport.h"

#include <vector>

#include "base/fd_io.h"
#include "base/text.h"
#include "jsonrpc/era_exchange.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/upstream_reply.h"
#include "transports/stdio/child_process.h"

namespace tarnwick {

struct StdioTransport::State {
  State(ChildProcess started, bool verbose)
      : child(std::move(started)), stdout_reader(child.stdout_handle()), era(verbose) {}

  ChildProcess child;
  LineReader stdout_reader;  // keeps bytes after a reply line for the next request
  UpstreamReplyReader replies{UpstreamReplyReader::Relayout::Rewrite};
  UpstreamEra era;
};

StdioTransport::StdioTransport(std::unique_ptr<State> state) : state_(std::move(state)) {}
StdioTransport::StdioTransport(StdioTransport&&) noexcept = default;
StdioTransport& StdioTransport::operator=(StdioTransport&&) noexcept = default;
StdioTransport::~StdioTransport() = default;

Result<StdioTransport> StdioTransport::spawn(std::string_view command,
                                             const std::optional<std::string>& args, bool verbose) {
  const std::vector<std::string> arguments =
      args ? split_white_space(*args) : std::vector<std::string>{};
  auto child = ChildProcess::start(std::string(command), arguments);
  if (!child) return fail(ProxyError::wrap("Failed to spawn MCP server process", child.error()));
  return StdioTransport(std::make_unique<State>(std::move(*child), verbose));
}

Result<UpstreamReply> StdioTransport::exchange(std::string_view method, JsonValue params,
                                               CancelSignal*) {
  return exchange_in_era(state_->era, method, std::move(params),
                         [&](const std::string& line) { return exchange_line(line); });
}

Result<UpstreamReply> StdioTransport::exchange_line(std::string_view line) {
  if (auto written = state_->child.write_input(line, state_->stdout_reader); !written) {
    return fail(write_error_text(written.error()));
  }
  return state_->replies.read_line_reply(state_->stdout_reader);
}

UpstreamEra& StdioTransport::era() {
  return state_->era;
}

void StdioTransport::release() {
  state_->replies.release();
}

}  // namespace tarnwick
