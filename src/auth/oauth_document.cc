/*
 * Reads typed members out of JSON objects for the OAuth code. read_object turns a body into an
 * object, and the member readers then look names up through present. Their results have three
 * outcomes that callers must keep apart: a failure for a wrong type, nullopt for no value, and the
 * value itself.
 */
#include "auth/oauth_document.h"

#include <charconv>
#include <cmath>

#include "json/json_reader.h"

namespace tarnwick::oauth_document {
namespace {

std::unexpected<ProxyError> wrong_type(std::string_view name, std::string_view type) {
  return fail(std::string(name) + " is not " + std::string(type));
}

// Treats null like an absent member. The pointer refers into `object` and is good only while that
// lives.
const JsonValue* present(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  return value == nullptr || value->is_null() ? nullptr : value;
}

}  // namespace

Result<JsonValue> read_object(std::string_view body, std::string_view what) {
  auto value = read_json(body);
  // Broken JSON and valid JSON of another kind, such as an array, give the same message; the
  // parser's own error is dropped.
  if (!value || !value->is_object()) return fail(std::string(what) + " is not a JSON object");
  return std::move(*value);
}

Result<std::optional<std::string>> string_member(const JsonValue& object, std::string_view name) {
  const JsonValue* value = present(object, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return wrong_type(name, "a string");
  return std::string(value->as_string());
}

Result<std::string> required_string(const JsonValue& object, std::string_view name) {
  auto value = string_member(object, name);
  // A wrong type keeps its own message, so the number 5 gives "is not a string", not "is missing".
  if (!value) return fail(value.error());
  if (!*value || (*value)->empty()) return fail(std::string(name) + " is missing");
  return std::move(**value);
}

Result<std::optional<std::vector<std::string>>> string_array_member(const JsonValue& object,
                                                                    std::string_view name) {
  const JsonValue* value = present(object, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) return wrong_type(name, "an array of strings");
  std::vector<std::string> items;
  for (const JsonValue& item : value->as_array()) {
    // One wrong item fails the whole member. An empty array gives an empty vector, which differs
    // from nullopt.
    if (!item.is_string()) return wrong_type(name, "an array of strings");
    items.emplace_back(item.as_string());
  }
  return items;
}

Result<std::optional<bool>> bool_member(const JsonValue& object, std::string_view name) {
  const JsonValue* value = present(object, name);
  if (value == nullptr) return std::nullopt;
  if (value->kind() != JsonValue::Kind::Bool) return wrong_type(name, "a boolean");
  return value->as_bool();
}

Result<std::optional<std::uint64_t>> count_member(const JsonValue& object, std::string_view name) {
  const JsonValue* value = present(object, name);
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    case JsonValue::Kind::Unsigned:
      return value->as_unsigned();
    case JsonValue::Kind::Double: {
      const double d = value->as_double();
      // 3600.0 gives 3600, while 3600.5 and -1.0 are refused. Below 1e15 a double holds whole
      // numbers exactly and the cast cannot overflow; NaN fails the comparisons.
      if (d >= 0 && d < 1e15 && std::floor(d) == d) return static_cast<std::uint64_t>(d);
      break;
    }
    case JsonValue::Kind::String: {
      const std::string_view text = value->as_string();
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      // The whole text must be used up: "3600" passes, "3600s" stops at the s, and "-1" or a
      // number beyond 64 bits fails.
      if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) return n;
      break;
    }
    default:
      break;
  }
  return wrong_type(name, "a non-negative integer");
}

}  // namespace tarnwick::oauth_document
