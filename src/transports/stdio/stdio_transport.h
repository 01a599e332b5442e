#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"
#include "json/json_value.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/protocol_era.h"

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

  /// Writes `request_text` and a line feed, then reads the reply (read_reply: server
  /// messages skipped). What the child writes while the request is still being written is
  /// kept for the reply, so the reply is the same line as if it had been read afterwards.
  /// A failure leaves the transport usable.
  [[nodiscard]] Result<UpstreamReply> exchange(std::string request_text);

  /// Whether the child takes only 2026-07-28 requests, as far as the run has seen.
  [[nodiscard]] UpstreamEra& era();

 private:
  std::unique_ptr<State> state_;
};

/// Sends the upstream request for `method` and `params` in the run's era and gives the parsed
/// reply: a request refused for want of the 2026-07-28 metadata makes the era modern and goes
/// once more with it (see exchange_in_era).
[[nodiscard]] Result<UpstreamReply> send_stdio_request(StdioTransport& transport,
                                                       std::string_view method, JsonValue params);

}  // namespace tarnwick
