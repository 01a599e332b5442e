/*
 * Turns the browser's redirect to the loopback address into a decision about the sign-in, and that
 * decision into an HTTP answer. A request passes through parse_callback_request, judge_callback
 * and callback_answer in that order; a head that cannot be parsed skips the judging and reaches
 * callback_answer as a null request. The functions do no input or output and share no state, so
 * the caller keeps the connection and decides whether to go on waiting.
 */
#include "auth/callback_request.h"

#include <algorithm>

#include "auth/authorization_request.h"
#include "auth/oauth_responses.h"
#include "auth/pkce.h"

namespace tarnwick {
namespace {

// Accepts visible ASCII only, so spaces, control characters and bytes from 0x7F up are refused.
// The parameter is unsigned because a plain char may be negative for bytes from 0x80 up.
bool is_target_char(unsigned char c) {
  return c > 0x20 && c < 0x7F;
}

// The value of the parameter `name` when it is given exactly once.
std::optional<std::string_view> single(const CallbackRequest& request, std::string_view name) {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : request.query) {
    if (key != name) continue;
    // A repeated parameter gives the same nullopt as a missing one, so a caller that must tell
    // them apart has to count for itself, as judge_callback does for `iss`. The view returned
    // points into request.query and is valid only as long as that is.
    if (found) return std::nullopt;
    found = value;
  }
  return found;
}

bool is_callback(const CallbackRequest& request) {
  return request.method == "GET" && request.path == "/callback";
}

std::string answer(std::string_view status, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out +=
      "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: ";
  // The length is that of the body in bytes, so it must be taken from the same text that is
  // appended below.
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace

Result<CallbackRequest> parse_callback_request(std::string_view head) {
  const std::size_t end = head.find('\n');
  std::string_view line = head.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  // Rejects a line with no space, with just one (first == last), or with an empty method. Because
  // the target runs from the first space to the last, further spaces fall inside it and are
  // refused by the character check: GET /a b HTTP/1.1 has the target "/a b".
  if (first == std::string_view::npos || first == last || first == 0) {
    return fail("malformed request line");
  }
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, last - first - 1);
  const std::string_view version = line.substr(last + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail("unsupported HTTP version");
  for (const char c : method) {
    if (c < 'A' || c > 'Z') return fail("malformed method");
  }
  if (!target.starts_with('/')) return fail("malformed request target");
  for (const char c : target) {
    if (!is_target_char(static_cast<unsigned char>(c))) return fail("malformed request target");
  }
  // Without a question mark, substr takes the whole target as the path and the query stays empty.
  // Only the query is decoded; the path is compared as it was sent.
  const std::size_t question = target.find('?');
  CallbackRequest request;
  request.method = std::string(method);
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = form_decode(target.substr(question + 1));
  return request;
}

CallbackOutcome judge_callback(const CallbackRequest& request,
                               const CallbackExpectation& expected) {
  if (!is_callback(request)) return CallbackIgnored{};
  const auto state = single(request, "state");
  // The state is settled before any other parameter is looked at, so a request that does not
  // belong to this sign-in cannot end it, not even with an `error`.
  if (!state || !equals_in_constant_time(*state, expected.state)) return CallbackIgnored{};
  // Counted separately because single() cannot tell a missing `iss` from a repeated one: a missing
  // one is refused only when required, a repeated one in any case.
  const auto iss_count =
      std::ranges::count_if(request.query, [](const auto& pair) { return pair.first == "iss"; });
  const auto iss = single(request, "iss");
  if (iss_count > 1 || (iss && *iss != expected.issuer) ||
      (iss_count == 0 && expected.issuer_required)) {
    return CallbackRefused{"issuer_mismatch"};
  }
  if (const auto error = single(request, "error")) {
    // The value ends up in the page and in the outcome, so one that is not a valid error code is
    // replaced by a fixed word.
    return CallbackRefused{is_valid_error_code(*error) ? std::string(*error) : "invalid_response"};
  }
  const auto code = single(request, "code");
  if (!code || code->empty()) return CallbackRefused{"invalid_response"};
  return CallbackCode{std::string(*code)};
}

std::string callback_answer(const CallbackRequest* request, const CallbackOutcome& outcome) {
  // This check comes first, so an ignored outcome below can only mean a GET /callback whose state
  // did not match.
  if (request == nullptr || !is_callback(*request)) return answer("404 Not Found", "Not found.");
  if (std::holds_alternative<CallbackIgnored>(outcome)) {
    return answer("400 Bad Request", "Sign-in failed: this page is not the sign-in in progress.");
  }
  if (const auto* refused = std::get_if<CallbackRefused>(&outcome)) {
    return answer("200 OK", "Sign-in failed: " + refused->error);
  }
  return answer("200 OK", "Signed in. You can close this tab.");
}

}  // namespace tarnwick
