#pragma once

#include <string>

#include "json/json_value.h"

namespace tarnwick {

/// Rewrites, in place, the string "text" member of every object in `document.result.content`
/// (an array) with escape_result_text; everything else in the document is left alone.
void escape_result_texts(JsonValue& document);

/// Replaces ' ` " < > by \u0027 \u0060 \u0022 \u003C \u003E and a line feed by \n, as
/// plain characters. A string without any of them is not touched.
void escape_result_text(std::string& text);

}  // namespace tarnwick
