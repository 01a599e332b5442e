#pragma once

#include <string>
#include <string_view>

#include "service/json_value.h"

namespace tarnwick {

/// Appends `value` as compact JSON: object members in key order, strings with exactly the
/// escapes `"` `\` \b \t \n \f \r and \u00XX for other controls, doubles in the shortest
/// round-trip form.
void write_json(const JsonValue& value, std::string& out);

/// `value` as compact JSON.
[[nodiscard]] std::string to_json(const JsonValue& value);

/// Appends `text` as a JSON string literal, quotes included.
void write_json_string(std::string_view text, std::string& out);

/// Appends `d` in the shortest decimal form that reads back as `d` (1.0, 1e16, 1.5e-7);
/// a non-finite value is written as null.
void write_json_double(double d, std::string& out);

}  // namespace tarnwick
