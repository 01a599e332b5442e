/*
 * Passes valid UTF-8 through by move and converts other bodies lossily.
 */
#include "transports/http/charset.h"

#include "service/text.h"

namespace tarnwick {

std::string decode_http_body(std::string body, std::string_view) {
  if (is_valid_utf8(body)) return body;
  return to_utf8_lossy(body);
}

}  // namespace tarnwick
