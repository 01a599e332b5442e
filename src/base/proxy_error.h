#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

/// An error value: an outermost message over a chain of causes, outermost cause first.
/// Shown to a client or in a log line only `message()` appears; the final report of the
/// program shows the whole chain.
class ProxyError {
 public:
  explicit ProxyError(std::string message) : message_(std::move(message)) {}

  /// A new error whose message is `message` and whose causes are `cause` and its causes.
  [[nodiscard]] static ProxyError wrap(std::string message, ProxyError cause);

  /// Adds `cause` (a plain text, for example an operating-system error) at the bottom.
  [[nodiscard]] ProxyError with_cause(std::string cause) &&;

  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::vector<std::string>& causes() const { return causes_; }

  bool operator==(const ProxyError&) const = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

template <typename T>
using Result = std::expected<T, ProxyError>;

/// Shorthand for returning a failure: `return fail("Failed to get stdin");`.
[[nodiscard]] inline std::unexpected<ProxyError> fail(std::string message) {
  return std::unexpected(ProxyError(std::move(message)));
}
[[nodiscard]] inline std::unexpected<ProxyError> fail(ProxyError error) {
  return std::unexpected(std::move(error));
}

}  // namespace tarnwick
