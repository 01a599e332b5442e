#include "service/json_reader.h"

namespace tarnwick {

std::string JsonReadError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<JsonValue, JsonReadError> read_json(std::string_view) {
  return std::unexpected(JsonReadError{"not implemented", 1, 0});
}

ProxyError to_proxy_error(const JsonReadError& error) { return ProxyError(error.to_string()); }

}  // namespace tarnwick
