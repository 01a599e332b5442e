#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/proxy_error.h"

namespace tarnwick {

/// The request line of what a browser sent to the loopback callback.
struct CallbackRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // decoded pairs, in order
};

/// Reads the request line of `head` (the bytes before the first CRLF; a bare LF is taken
/// too): method, origin-form target and HTTP/1.x version. Fails for anything else.
[[nodiscard]] Result<CallbackRequest> parse_callback_request(std::string_view head);

/// What the sign-in waits for; which authorization response it accepts.
struct CallbackExpectation {
  std::string state;
  std::string issuer;
  bool issuer_required = false;  // the server sends `iss` (RFC 9207)
};

/// What one callback request means for the sign-in waiting on it.
struct CallbackIgnored {  // not for this sign-in: answered, and waiting goes on
  bool operator==(const CallbackIgnored&) const = default;
};
struct CallbackCode {
  std::string code;
  bool operator==(const CallbackCode&) const = default;
};
struct CallbackRefused {
  std::string error;  // the `error` code, or "invalid_response"
  bool operator==(const CallbackRefused&) const = default;
};

using CallbackOutcome = std::variant<CallbackIgnored, CallbackCode, CallbackRefused>;

/// Decides on a request: only GET /callback whose single `state` equals the expected one (in
/// constant time) is acted on; then a wrong or, when required, missing `iss` refuses with
/// "issuer_mismatch", an `error` refuses with it, and a single `code` is the code.
[[nodiscard]] CallbackOutcome judge_callback(const CallbackRequest& request,
                                             const CallbackExpectation& expected);

/// The whole HTTP answer for an outcome: 200 with "Signed in. You can close this tab." or
/// "Sign-in failed: {error}", 404 for what is not GET /callback, 400 for a callback with
/// another state; plain text, not to be stored, the connection closed.
[[nodiscard]] std::string callback_answer(const CallbackRequest* request,
                                          const CallbackOutcome& outcome);

}  // namespace tarnwick
