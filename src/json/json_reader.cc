#include "json/json_reader.h"

#include "json/json_lexer.h"

namespace tarnwick {

std::string JsonReadError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<JsonValue, JsonReadError> read_json(std::string_view text) {
  JsonLexer lexer(text);
  JsonValue value;
  if (!lexer.read_value(value, 0) || !lexer.expect_end()) return std::unexpected(lexer.error());
  return value;
}

ProxyError to_proxy_error(const JsonReadError& error) {
  return ProxyError(error.to_string());
}

}  // namespace tarnwick
