#pragma once

#include <string>
#include <string_view>

#include "base/proxy_error.h"
#include "json/json_value.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/reply_line.h"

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
  /// `verbose` decides the diagnostics of reading replies.
  explicit NamedPipeTransport(std::string pipe, bool verbose = false)
      : pipe_(std::move(pipe)), verbose_(verbose) {}

  [[nodiscard]] const std::string& pipe() const { return pipe_; }

  /// Connects, writes `request_text` and a line feed, reads the reply (read_reply: server
  /// messages and stray lines skipped, the server's requests answered on the connection,
  /// bytes after the reply discarded), closes. A failed connect gives
  /// "Failed to connect to Windows named pipe: {full path}" over the OS error.
  [[nodiscard]] Result<UpstreamReply> exchange(std::string request_text) const;

 private:
  std::string pipe_;
  bool verbose_;
  // The storage of replies, reused from request to request (see read_reply).
  mutable ReplyStorage replies_;
};

/// Sends the upstream request for `method` and `params` and gives the parsed reply.
[[nodiscard]] Result<UpstreamReply> send_pipe_request(const NamedPipeTransport& transport,
                                                      std::string_view method, JsonValue params);

}  // namespace tarnwick
