#pragma once

#include <optional>
#include <string_view>

#include "base/proxy_error.h"
#include "json/json_value.h"
#include "transports/http/http_client.h"
#include "transports/http/upstream_session.h"

namespace tarnwick {

/// What the HTTP transport keeps from one request to the next: the upstream session, once
/// the upstream has asked for one.
struct HttpTransportState {
  bool verbose = false;
  std::optional<UpstreamSession> session;
};

/// Posts the upstream request for `method` and `params` to `url` (trailing slashes
/// removed) and gives the whole decoded upstream document, its result texts escaped.
/// Without a session, an upstream that refuses the request for want of one gets one
/// handshake and then the request once more; so does one that has lost the session.
[[nodiscard]] Result<JsonValue> send_http_request(HttpClient& client, HttpTransportState& state,
                                                  std::string_view url, std::string_view method,
                                                  JsonValue params);

/// Ends the upstream session, when there is one: one DELETE with its headers, given 1 s at
/// most; its answer and its failure are ignored.
void end_http_session(HttpClient& client, HttpTransportState& state, std::string_view url);

}  // namespace tarnwick
