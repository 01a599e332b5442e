#pragma once

#include <string_view>

#include "service/json_value.h"
#include "service/proxy_error.h"

namespace tarnwick {

/// Reads a trimmed reply line as one JSON value, or fails with
/// "Failed to parse JSON response: {text}" over the reader's error.
[[nodiscard]] Result<JsonValue> parse_reply_line(std::string_view trimmed_text);

}  // namespace tarnwick
