#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proxy_error.h"
#include "json/json_value.h"

namespace tarnwick {

/// Helpers for the JSON objects of OAuth: each reads one member of an object and fails with
/// "{name} is not a string" (an array of strings, a boolean, a number) when it is present with
/// another type; an absent or null member is nullopt.
namespace oauth_document {

/// The body as a JSON object, or the failure "{what} is not a JSON object".
[[nodiscard]] Result<JsonValue> read_object(std::string_view body, std::string_view what);

[[nodiscard]] Result<std::optional<std::string>> string_member(const JsonValue& object,
                                                               std::string_view name);
/// Like string_member, failing "{name} is missing" when it is absent or empty.
[[nodiscard]] Result<std::string> required_string(const JsonValue& object, std::string_view name);
[[nodiscard]] Result<std::optional<std::vector<std::string>>> string_array_member(
    const JsonValue& object, std::string_view name);
[[nodiscard]] Result<std::optional<bool>> bool_member(const JsonValue& object,
                                                      std::string_view name);
/// A non-negative integer (a JSON number with no fraction); also a string of digits, as some
/// servers send `expires_in`.
[[nodiscard]] Result<std::optional<std::uint64_t>> count_member(const JsonValue& object,
                                                                std::string_view name);

}  // namespace oauth_document
}  // namespace tarnwick
