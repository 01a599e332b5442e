#include "transports/stdio/stdio_transport.h"

#include <vector>

#include "base/fd_io.h"
#include "jsonrpc/era_exchange.h"
#include "jsonrpc/json_rpc.h"
#include "base/text.h"
#include "transports/stdio/child_process.h"
#include "jsonrpc/reply_line.h"

namespace tarnwick {

struct StdioTransport::State {
  State(ChildProcess started, bool verbose)
      : child(std::move(started)), stdout_reader(child.stdout_handle()), era(verbose) {}

  ChildProcess child;
  LineReader stdout_reader;  // keeps bytes after a reply line for the next request
  ReplyStorage replies;      // the storage of replies, reused (see read_reply)
  UpstreamEra era;
};

StdioTransport::StdioTransport(std::unique_ptr<State> state) : state_(std::move(state)) {}
StdioTransport::StdioTransport(StdioTransport&&) noexcept = default;
StdioTransport& StdioTransport::operator=(StdioTransport&&) noexcept = default;
StdioTransport::~StdioTransport() = default;

Result<StdioTransport> StdioTransport::spawn(std::string_view command,
                                             const std::optional<std::string>& args,
                                             bool verbose) {
  const std::vector<std::string> arguments =
      args ? split_white_space(*args) : std::vector<std::string>{};
  auto child = ChildProcess::start(std::string(command), arguments);
  if (!child) return fail(ProxyError::wrap("Failed to spawn MCP server process", child.error()));
  return StdioTransport(std::make_unique<State>(std::move(*child), verbose));
}

Result<UpstreamReply> StdioTransport::exchange(std::string request_text) {
  request_text.push_back('\n');
  if (auto written = state_->child.write_input(request_text, state_->stdout_reader); !written) {
    return fail(write_error_text(written.error()));
  }
  return read_reply(state_->stdout_reader, state_->replies);
}

UpstreamEra& StdioTransport::era() { return state_->era; }

Result<UpstreamReply> send_stdio_request(StdioTransport& transport, std::string_view method,
                                         JsonValue params) {
  return exchange_in_era(transport.era(), method, std::move(params),
                         [&](std::string text) { return transport.exchange(std::move(text)); });
}

}  // namespace tarnwick
