#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/proxy_error.h"
#include "base/unique_fd.h"

namespace tarnwick {

/// A connected Unix-domain stream socket, closed when destroyed.
class LocalStream {
 public:
  /// Connects to the socket at `path` (relative paths resolve against the working
  /// directory) without waiting: a missing socket, no listener or a full backlog fails
  /// at once with the operating system's error text.
  [[nodiscard]] static Result<LocalStream> connect(const std::string& path);

  /// Writes all of `data`; fails with the OS error text, or "write zero".
  [[nodiscard]] Result<void> write_all(std::string_view data) const;

  /// Replaces `line` with the next line, read through an 8192-byte buffer, no length limit;
  /// the server closing its end is the end of the stream, also when it resets the
  /// connection. Gives false at end of stream before any byte, or the errno value.
  [[nodiscard]] std::expected<bool, int> read_line(std::string& line);

 private:
  static constexpr std::size_t kBufferSize = 8192;

  explicit LocalStream(UniqueFd socket) : socket_(std::move(socket)) {}
  [[nodiscard]] bool take_buffered(std::string& line);
  [[nodiscard]] std::expected<std::size_t, int> receive();

  UniqueFd socket_;
  std::string buffer_;
  std::size_t buffer_begin_ = 0;
};

}  // namespace tarnwick
