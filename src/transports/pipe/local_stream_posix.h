#pragma once

#include <string>
#include <string_view>

#include "service/proxy_error.h"
#include "transports/stdio/unique_fd.h"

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

  /// The descriptor to read from (blocking reads).
  [[nodiscard]] int fd() const { return socket_.get(); }

 private:
  explicit LocalStream(UniqueFd socket) : socket_(std::move(socket)) {}

  UniqueFd socket_;
};

}  // namespace tarnwick
