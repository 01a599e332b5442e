#include "json/json_reader.h"

#include "json/json_lexer.h"

namespace tarnwick {

std::string JsonReadError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<JsonValue, JsonReadError> read_json(std::string_view text) {
  JsonParser parser(text);
  JsonValue value;
  if (!parser.read_value(value, 0) || !parser.expect_end()) return std::unexpected(parser.error());
  return value;
}

ProxyError to_proxy_error(const JsonReadError& error) {
  return ProxyError(error.to_string());
}

}  // namespace tarnwick
