#pragma once

#include <string_view>

#include "json/json_value.h"
#include "base/proxy_error.h"
#include "transports/http/http_client.h"

namespace tarnwick {

/// Posts the upstream request for `method` and `params` to `url` (trailing slashes
/// removed) and gives the whole decoded upstream document, its result texts escaped.
[[nodiscard]] Result<JsonValue> send_http_request(HttpClient& client, std::string_view url,
                                                  std::string_view method, JsonValue params);

}  // namespace tarnwick
