#include "transports/http/result_escaping.h"

#include <string_view>

namespace tarnwick {
namespace {

constexpr std::string_view kEscapedCharacters = "'`\"<>\n";

// The replacement of one of kEscapedCharacters.
std::string_view replacement_for(char c) {
  switch (c) {
    case '\'':
      return "\\u0027";
    case '`':
      return "\\u0060";
    case '"':
      return "\\u0022";
    case '<':
      return "\\u003C";
    case '>':
      return "\\u003E";
    default:
      return "\\n";
  }
}

}  // namespace

void escape_result_text(std::string& text) {
  std::size_t first = text.find_first_of(kEscapedCharacters);
  if (first == std::string::npos) return;
  std::size_t grown = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (kEscapedCharacters.find(text[i]) != std::string_view::npos) {
      grown += replacement_for(text[i]).size() - 1;
    }
  }
  // Widen the string once and fill it from the back, so each byte moves at most once.
  std::size_t from = text.size();
  text.resize(text.size() + grown);
  std::size_t to = text.size();
  while (from > first) {
    const char c = text[--from];
    if (kEscapedCharacters.find(c) == std::string_view::npos) {
      text[--to] = c;
      continue;
    }
    const std::string_view replacement = replacement_for(c);
    to -= replacement.size();
    text.replace(to, replacement.size(), replacement);
  }
}

void escape_result_texts(JsonValue& document) {
  JsonValue* result = document.find("result");
  if (result == nullptr) return;
  JsonValue* content = result->find("content");
  if (content == nullptr || !content->is_array()) return;
  for (JsonValue& item : content->as_array()) {
    JsonValue* text = item.find("text");
    if (text != nullptr && text->is_string()) escape_result_text(text->as_string());
  }
}

}  // namespace tarnwick
