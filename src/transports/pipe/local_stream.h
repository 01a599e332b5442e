#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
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

  /// One read of at most `size` bytes into `data`; the server closing its end is the end
  /// of the stream (0), also when it resets the connection. On failure gives the error
  /// number. Its lines are read with a LineReader over receive_from.
  [[nodiscard]] std::expected<std::size_t, int> receive(char* data, std::size_t size) const;

  /// Ends the exchange from another thread: a read or write waiting now, or started later,
  /// ends at once (as an end of the stream or an error). Does not block.
  void cancel() const;

  /// receive() of the LocalStream `stream`, as a LineReader::ReadFunction.
  [[nodiscard]] static std::expected<std::size_t, int> receive_from(const void* stream, char* data,
                                                                    std::size_t size) {
    return static_cast<const LocalStream*>(stream)->receive(data, size);
  }

 private:
  explicit LocalStream(UniqueHandle stream) : stream_(std::move(stream)) {}

  UniqueHandle stream_;
  // Set by cancel(): a transfer started after it ends at once.
  std::unique_ptr<std::atomic<bool>> cancelled_ = std::make_unique<std::atomic<bool>>(false);
};

}  // namespace tarnwick
