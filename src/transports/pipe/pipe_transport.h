#pragma once

#include <string>
#include <string_view>

#include "service/json_value.h"
#include "service/proxy_error.h"

namespace tarnwick {

/// `pipe` unchanged when it begins with the exact prefix \\.\pipe\, else the prefix
/// followed by `pipe`.
[[nodiscard]] std::string full_pipe_path(std::string_view pipe);

/// The named-pipe transport: one new connection per forwarded request.
class NamedPipeTransport {
 public:
  explicit NamedPipeTransport(std::string pipe) : pipe_(std::move(pipe)) {}

  [[nodiscard]] const std::string& pipe() const { return pipe_; }

  /// Connects, writes `request_text` and a line feed, reads one reply line, closes;
  /// gives the reply trimmed.
  [[nodiscard]] Result<std::string> exchange(std::string_view request_text) const;

 private:
  std::string pipe_;
};

/// Sends the upstream request for `method` and `params` and gives the parsed reply.
[[nodiscard]] Result<JsonValue> send_pipe_request(const NamedPipeTransport& transport,
                                                  std::string_view method, JsonValue params);

}  // namespace tarnwick
