#pragma once

#include <string>
#include <string_view>

#include "base/cancel_signal.h"
#include "base/proxy_error.h"
#include "json/json_value.h"
#include "jsonrpc/protocol_era.h"
#include "jsonrpc/upstream_reply.h"

namespace tarnwick {

/// The prefix of every full pipe path.
inline constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";

/// `pipe` unchanged when it begins with the exact prefix \\.\pipe\, else the prefix
/// followed by `pipe`.
[[nodiscard]] std::string full_pipe_path(std::string_view pipe);

/// The local socket path of a full pipe path: the text after the prefix.
[[nodiscard]] std::string_view socket_path_of(std::string_view full_path);

/// The named-pipe transport: one new connection per forwarded request.
class NamedPipeTransport {
 public:
  /// With `verbose`, the switch of its era is told.
  /// `verbose` decides the diagnostics of reading replies too.
  explicit NamedPipeTransport(std::string pipe, bool verbose = false)
      : pipe_(std::move(pipe)), verbose_(verbose), era_(verbose) {}

  [[nodiscard]] const std::string& pipe() const { return pipe_; }

  /// Connects, writes the upstream request line for `method` and `params`, reads the reply
  /// (UpstreamReplyReader::read_line_reply: server messages and stray lines skipped, the
  /// server's requests answered on the connection, bytes after the reply discarded), closes.
  /// A failed connect gives "Failed to connect to Windows named pipe: {full path}" over the
  /// OS error. The request goes in the run's era: one refused for want of the 2026-07-28
  /// metadata makes the era modern and goes once more, on a new connection, with it (see
  /// exchange_in_era). One refused for want of the MCP handshake (an error whose message
  /// speaks of "initializ", or -32602 "Invalid request parameters") goes once more on a new
  /// connection that begins with the handshake (offer_handshake), and so does every later
  /// one: each connection is a session of its own. A `cancel` closes the connection, which
  /// ends the exchange at once.
  [[nodiscard]] Result<UpstreamReply> exchange(std::string_view method, JsonValue params,
                                               CancelSignal* cancel = nullptr);

  /// Whether the server takes only 2026-07-28 requests, as far as the run has seen.
  [[nodiscard]] UpstreamEra& era() { return era_; }

  /// Gives up the storage of the last reply, once its response is written.
  void release();

  /// Nothing is left to do at the end of the run.
  void end_run() {}

  /// What the proxy lines name: "named pipe: {pipe}".
  [[nodiscard]] std::string target() const { return "named pipe: " + pipe_; }

 private:
  /// `line` (a request and its line feed) on a connection of its own, with the handshake once
  /// the server has asked for it.
  [[nodiscard]] Result<UpstreamReply> exchange_line(std::string_view line, CancelSignal* cancel);
  /// One connection: the handshake when `handshake`, then `line`, then the reply.
  [[nodiscard]] Result<UpstreamReply> exchange_on_connection(std::string_view line, bool handshake,
                                                             CancelSignal* cancel);

  std::string pipe_;
  bool verbose_;
  bool handshake_ = false;
  UpstreamReplyReader replies_{UpstreamReplyReader::Relayout::Rewrite};
  UpstreamEra era_;
};

}  // namespace tarnwick
