#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proxy_error.h"
#include "http/http_client.h"
#include "json/json_value.h"
#include "jsonrpc/json_rpc.h"
#include "transports/http/upstream_session.h"

namespace tarnwick {

/// Where the verbatim result of the last answer lies: its body, the data of an event with
/// several data lines, its result put in the written form, and that with its texts escaped.
struct HttpReplyStorage {
  std::string body;
  std::string event_data;
  std::string result;
  std::string escaped;
};

/// What the HTTP transport keeps from one request to the next: the user's headers, the
/// upstream session, once the upstream has asked for one, and the storage of the last
/// answer's result.
struct HttpTransportState {
  bool verbose = false;
  /// The user's header lines ("Name: value"), sent in this order after the program's own on
  /// every request to the url's origin: the forwarded POSTs, the handshake, the DELETE.
  std::vector<std::string> user_headers;
  /// The user gave an Authorization header: it is sent as is, and the run signs in nowhere.
  bool user_authorization = false;
  std::optional<UpstreamSession> session;
  HttpReplyStorage storage;
};

/// Posts the upstream request for `method` and `params` to `url` (trailing slashes
/// removed), with the user's headers, and gives the decoded upstream document, its result
/// texts escaped. A 2xx answer whose "result" member the written-form scan takes is given as
/// that member's text in the written form (see UpstreamReply), in `state.storage` until the
/// next request.
/// Without a session, an upstream that refuses the request for want of one gets one
/// handshake and then the request once more; so does one that has lost the session.
[[nodiscard]] Result<UpstreamReply> send_http_request(HttpClient& client, HttpTransportState& state,
                                                      std::string_view url, std::string_view method,
                                                      JsonValue params);

/// Ends the upstream session, when there is one: one DELETE with its headers, given 1 s at
/// most; its answer and its failure are ignored.
void end_http_session(HttpClient& client, HttpTransportState& state, std::string_view url);

}  // namespace tarnwick
