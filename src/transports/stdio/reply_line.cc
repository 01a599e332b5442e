#include "transports/stdio/reply_line.h"

#include "service/json_reader.h"

namespace tarnwick {

Result<JsonValue> parse_reply_line(std::string_view trimmed_text) {
  auto value = read_json(trimmed_text);
  if (!value) {
    return fail(ProxyError::wrap("Failed to parse JSON response: " + std::string(trimmed_text),
                                 to_proxy_error(value.error())));
  }
  return std::move(*value);
}

}  // namespace tarnwick
