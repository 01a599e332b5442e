#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/proxy_error.h"
#include "json/json_read_error.h"
#include "json/json_value.h"

namespace tarnwick {

/// Reads `text` as exactly one strict RFC 8259 JSON value, with only JSON white space
/// around it, at most kJsonMaxDepth levels deep.
[[nodiscard]] std::expected<JsonValue, JsonReadError> read_json(std::string_view text);

/// A ProxyError whose message is the error's text form.
[[nodiscard]] ProxyError to_proxy_error(const JsonReadError& error);

}  // namespace tarnwick
