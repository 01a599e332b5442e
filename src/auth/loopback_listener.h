#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// A TCP listener on 127.0.0.1 only, for the browser's redirect after a sign-in. It serves
/// one connection at a time: reads the request head, writes the answer, closes.
class LoopbackListener {
 public:
  /// Gives the answer to write for a request head (the bytes up to the blank line, or as many
  /// of them as arrived in time).
  using Answer = std::function<std::string(std::string_view head)>;

  /// Listens on 127.0.0.1:`preferred_port`, or on a port the system picks when that one is
  /// taken (or is 0).
  [[nodiscard]] static Result<LoopbackListener> open(std::uint16_t preferred_port);

  /// The port it listens on.
  [[nodiscard]] std::uint16_t port() const { return port_; }

  /// Waits up to `timeout` for one connection and serves it with `answer`; false when none
  /// came. A connection that sends no request line in 5 seconds is closed unanswered.
  [[nodiscard]] Result<bool> serve_one(std::chrono::milliseconds timeout, const Answer& answer);

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

 private:
  LoopbackListener(std::uintptr_t socket, std::uint16_t port) : socket_(socket), port_(port) {}
  static constexpr std::uintptr_t kNoSocket = ~std::uintptr_t{0};
  std::uintptr_t socket_ = kNoSocket;
  std::uint16_t port_ = 0;
};

/// The most of a request head that is read.
inline constexpr std::size_t kMaxCallbackHead = 8192;

/// Whether `head` holds a whole request head (a blank line), or is as long as is read.
[[nodiscard]] bool is_complete_head(std::string_view head);

}  // namespace tarnwick
