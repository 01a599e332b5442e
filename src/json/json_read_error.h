#pragma once

#include <cstddef>
#include <string>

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

}  // namespace tarnwick
