#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel_signal.h"
#include "base/proxy_error.h"
#include "json/json_value.h"
#include "jsonrpc/protocol_era.h"
#include "jsonrpc/upstream_reply.h"

namespace tarnwick {

/// The upstream server as a child process, spoken to one line each way per request.
class StdioTransport {
 public:
  struct State;
  explicit StdioTransport(std::unique_ptr<State> state);
  StdioTransport(StdioTransport&&) noexcept;
  StdioTransport& operator=(StdioTransport&&) noexcept;
  /// Closes our ends of the pipes; the child is neither waited for nor killed.
  ~StdioTransport();

  /// Starts `command` with `args` split at white space (absent or empty: no arguments),
  /// stdin, stdout and stderr piped; the child's stderr is copied to ours. Fails with
  /// "Failed to spawn MCP server process" over the operating system's error. With
  /// `verbose`, the switch of its era is told.
  [[nodiscard]] static Result<StdioTransport> spawn(std::string_view command,
                                                    const std::optional<std::string>& args,
                                                    bool verbose = false);

  /// Before the first request of the run, offers the child the MCP handshake
  /// (offer_handshake), whose answer is never shown; a failure there fails that request, and
  /// an answer of a 2026-07-28-only server makes the era modern. Then writes the upstream
  /// request line for `method` and `params`, and reads the reply
  /// (UpstreamReplyReader::read_line_reply: server messages and stray lines skipped, the
  /// server's requests answered on its stdin). What the child writes while
  /// the request is still being written is kept for the reply, so the reply is the same line as if
  /// it had been read afterwards. A failure leaves the transport usable. The request goes in
  /// the run's era: one refused for want of the 2026-07-28 metadata makes the era modern and
  /// goes once more with it (see exchange_in_era). A cancelled request still waits for its
  /// reply, so that the next request does not take it.
  [[nodiscard]] Result<UpstreamReply> exchange(std::string_view method, JsonValue params,
                                               CancelSignal* cancel = nullptr);

  /// Whether the child takes only 2026-07-28 requests, as far as the run has seen.
  [[nodiscard]] UpstreamEra& era();

  /// Gives up the storage of the last reply, once its response is written.
  void release();

  /// Nothing is left to do at the end of the run.
  void end_run() {}

  /// What the proxy lines name: "STDIO command".
  [[nodiscard]] static std::string_view target() { return "STDIO command"; }

 private:
  [[nodiscard]] Result<void> offer_handshake_once();
  /// Writes `line` (a request and its line feed) and reads the reply.
  [[nodiscard]] Result<UpstreamReply> exchange_line(std::string_view line);

  std::unique_ptr<State> state_;
};

}  // namespace tarnwick
