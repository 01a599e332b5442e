#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// Why JSON text could not be read: a fixed message and the 1-based line and column
/// (in bytes) at which the reader stopped.
struct JsonReadError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  /// "{message} at line {line} column {column}".
  [[nodiscard]] std::string to_string() const;
  bool operator==(const JsonReadError&) const = default;
};

/// The deepest nesting of arrays and objects that is read into a value.
inline constexpr int kJsonMaxDepth = 127;

/// Reads `text` as exactly one strict RFC 8259 JSON value, with only JSON white space
/// around it, at most kJsonMaxDepth levels deep.
[[nodiscard]] std::expected<JsonValue, JsonReadError> read_json(std::string_view text);

/// A ProxyError whose message is the error's text form.
[[nodiscard]] ProxyError to_proxy_error(const JsonReadError& error);

}  // namespace tarnwick
