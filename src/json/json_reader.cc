/*
 * Runs one JsonTreeBuilder over the text from depth 0, then has that builder's lexer check that
 * nothing follows; if either step fails, the error held by the lexer is returned.
 */
#include "json/json_reader.h"

#include "json/json_lexer.h"
#include "json/json_tree_builder.h"

namespace tarnwick {

std::string JsonReadError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<JsonValue, JsonReadError> read_json(std::string_view text) {
  JsonTreeBuilder builder(text);
  JsonValue value;
  if (!builder.read_value(value, 0) || !builder.lexer().expect_end()) {
    return std::unexpected(builder.lexer().error());
  }
  return value;
}

ProxyError to_proxy_error(const JsonReadError& error) {
  return ProxyError(error.to_string());
}

}  // namespace tarnwick
