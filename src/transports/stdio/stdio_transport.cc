/*
 * Exchanges JSON-RPC requests and replies with a child process over its standard streams. spawn
 * starts the child and wraps it in a State; exchange offers the handshake ahead of the first
 * request, then lets exchange_in_era send its lines through exchange_line. Writing and reading
 * share the State's one LineReader, so output that arrives during a write is still there for the
 * reply. Calls on one transport must not overlap, as nothing here locks that state.
 */
#include "transports/stdio/stdio_transport.h"

#include <vector>

#include "base/fd_io.h"
#include "base/text.h"
#include "jsonrpc/era_exchange.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/upstream_handshake.h"
#include "jsonrpc/upstream_reply.h"
#include "transports/stdio/child_process.h"

namespace tarnwick {

// Lives behind the transport's unique_ptr, so moving the transport leaves its address unchanged,
// and with it the pointer to itself that reading() hands out. child is declared before
// stdout_reader because members are initialized in declaration order and the reader is built from
// the child's handle.
struct StdioTransport::State final : ServerChannel {
  State(ChildProcess started, bool verbose_run)
      : child(std::move(started)),
        stdout_reader(child.stdout_handle()),
        era(verbose_run),
        verbose(verbose_run) {}

  // A line to the child, written as a request line is: the child's output is drained meanwhile.
  Result<void> send_line(std::string_view line) override {
    if (auto written = child.write_input(line, stdout_reader); !written) {
      return fail(write_error_text(written.error()));
    }
    return {};
  }

  [[nodiscard]] ReplyReading reading() { return {verbose, this}; }

  ChildProcess child;
  LineReader stdout_reader;  // keeps bytes after a reply line for the next request
  UpstreamReplyReader replies{UpstreamReplyReader::Relayout::Rewrite};
  UpstreamEra era;
  bool verbose;
  bool handshake_offered = false;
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

Result<void> StdioTransport::offer_handshake_once() {
  if (state_->handshake_offered) return {};
  // Set before the attempt, so a failed handshake fails one request and the next goes ahead
  // without offering it again.
  state_->handshake_offered = true;
  auto outcome =
      offer_handshake(*state_, state_->stdout_reader, state_->replies, state_->reading());
  if (!outcome) return fail(std::move(outcome.error()));
  if (*outcome == HandshakeOutcome::ModernOnly) state_->era.switch_to_modern();
  return {};
}

Result<UpstreamReply> StdioTransport::exchange(std::string_view method, JsonValue params,
                                               CancelSignal*) {
  if (auto ready = offer_handshake_once(); !ready) return fail(std::move(ready.error()));
  return exchange_in_era(state_->era, method, std::move(params),
                         [&](const std::string& line) { return exchange_line(line); });
}

Result<UpstreamReply> StdioTransport::exchange_line(std::string_view line) {
  // A failed write returns at once, since waiting for a reply to an incomplete request could
  // block.
  if (auto written = state_->send_line(line); !written) return fail(written.error());
  return state_->replies.read_line_reply(state_->stdout_reader, state_->reading());
}

UpstreamEra& StdioTransport::era() {
  return state_->era;
}

void StdioTransport::release() {
  state_->replies.release();
}

}  // namespace tarnwick
