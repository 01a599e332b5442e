#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/proxy_error.h"
#include "base/unique_handle.h"

namespace tarnwick {

/// A connection to a local stream server (a Unix-domain stream socket; a named pipe on
/// Windows), closed when destroyed.
class LocalStream {
 public:
  /// Connects to the server of the full pipe path `full_path` (full_pipe_path) without
  /// waiting: a missing server, no listener or a full backlog fails at once with the
  /// operating system's error text. On POSIX systems the server is the socket at
  /// socket_path_of(full_path); relative paths resolve against the working directory.
  [[nodiscard]] static Result<LocalStream> connect(const std::string& full_path);

  /// Writes all of `data`; fails with the OS error text, or "write zero".
  [[nodiscard]] Result<void> write_all(std::string_view data) const;

  /// Replaces `line` with the next line, read through an 8192-byte buffer, no length limit;
  /// the server closing its end is the end of the stream, also when it resets the
  /// connection. Gives false at end of stream before any byte, or the error number.
  [[nodiscard]] std::expected<bool, int> read_line(std::string& line);

 private:
  static constexpr std::size_t kBufferSize = 8192;

  explicit LocalStream(UniqueHandle stream) : stream_(std::move(stream)) {}
  [[nodiscard]] bool take_buffered(std::string& line);
  [[nodiscard]] std::expected<std::size_t, int> receive();

  UniqueHandle stream_;
  std::string buffer_;
  std::size_t buffer_begin_ = 0;
};

}  // namespace tarnwick
