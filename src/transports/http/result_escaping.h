#pragma once

#include <string>
#include <string_view>

#include "json/json_value.h"

namespace tarnwick {

/// Rewrites, in place, the string "text" member of every object in `document.result.content`
/// (an array) with escape_result_text; everything else in the document is left alone.
void escape_result_texts(JsonValue& document);

/// The same for a result in the written form (what write_json writes for it): when
/// escape_result_texts would change a document whose "result" is `result`, appends to `out`
/// what write_json then writes for that result and gives true; otherwise gives false and
/// leaves `out` alone. Each text's written bytes are rewritten where they stand: a raw ' ` < >
/// becomes \\u0027 \\u0060 \\u003C \\u003E, a written \" becomes \\u0022 and a written \n
/// becomes \\n; the rest is copied.
[[nodiscard]] bool escape_written_result_texts(std::string_view result, std::string& out);

/// Replaces ' ` " < > by \u0027 \u0060 \u0022 \u003C \u003E and a line feed by \n, as
/// plain characters. A string without any of them is not touched.
void escape_result_text(std::string& text);

}  // namespace tarnwick
