#include "transports/http/http_transport.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "auth/sign_in_messages.h"
#include "base/diagnostics.h"
#include "encoding/charset.h"
#include "http/http_status.h"
#include "json/json_reader.h"
#include "jsonrpc/era_exchange.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/modern_request.h"
#include "transports/http/event_stream_requests.h"
#include "transports/http/result_escaping.h"
#include "url/url_redaction.h"

namespace tarnwick {
namespace {

constexpr std::chrono::milliseconds kSessionEndLimit{1000};
// The upstream request of every exchange has id 1.
constexpr std::string_view kCancelledBody =
    R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})";

std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

ProxyError exchange_failure(HttpFailure failure) {
  const char* message = failure.stage == HttpFailure::Stage::Sending
                            ? "Failed to send request to MCP server"
                            : "Failed to read response body";
  return ProxyError::wrap(message, std::move(failure.error));
}

void log_info(const HttpTransportState& state, std::string_view text) {
  if (state.options.verbose) write_diagnostic("[INFO]", text);
}

// An answer, its body as text and as a JSON document (or the failure to read it as one);
// or, for a 2xx answer with a result the written-form scan takes, the reply around it.
struct Answer {
  HttpReply reply;
  Result<JsonValue> document;
  std::optional<UpstreamReply> around_result;
  std::optional<std::string> www_authenticate;  // its fields joined by ", "
};

Answer read_answer(HttpResponse response) {
  Answer answer{
      HttpReply{response.status, decode_http_body(std::move(response.body), response.content_type,
                                                  response.body_is_utf8)},
      JsonValue(), std::nullopt, std::nullopt};
  answer.document = decode_response_body(answer.reply);
  return answer;
}

// A 2xx answer read around its result, its body held by `replies`; otherwise read whole.
// `replies` watched the body arrive.
Answer read_answer_around_result(HttpResponse response, UpstreamReplyReader& replies) {
  if (!is_success_status(response.status)) return read_answer(std::move(response));
  // Decoding that keeps the body as it is keeps the scan's work.
  const char* received = response.body.data();
  const std::size_t received_size = response.body.size();
  const std::string_view body = replies.hold(
      decode_http_body(std::move(response.body), response.content_type, response.body_is_utf8));
  const bool as_received = body.data() == received && body.size() == received_size;
  if (auto reply = decode_result_reply(body, replies, as_received)) {
    return Answer{HttpReply{response.status, {}}, JsonValue(), std::move(*reply), std::nullopt};
  }
  Answer answer{HttpReply{response.status, replies.take_back_held()}, JsonValue(), std::nullopt,
                std::nullopt};
  answer.document = decode_response_body(answer.reply);
  return answer;
}

constexpr std::string_view kWwwAuthenticate = "WWW-Authenticate";

// The header lines of a request to the url's origin after the fixed ones: `headers`, the
// access token when there is one, then the user's.
std::vector<std::string> origin_header_lines(std::span<const std::string> headers,
                                             const HttpTransportState& state) {
  std::vector<std::string> lines;
  lines.reserve(headers.size() + 1 + state.options.user_headers.size());
  lines.assign(headers.begin(), headers.end());
  if (state.token) lines.push_back("Authorization: Bearer " + *state.token);
  lines.insert(lines.end(), state.options.user_headers.begin(), state.options.user_headers.end());
  return lines;
}

// The answers to the upstream's own requests, each POSTed to the target like a request, with
// the session's headers while there is a session, MCP-Protocol-Version once the era is modern,
// the access token and the user's headers; their own answers are ignored. They go through a client of their own:
// the run's client is busy reading the answer they belong to.
class AnswerPoster final : public ServerChannel {
 public:
  AnswerPoster(HttpTransportState& state, std::string_view target)
      : state_(state), target_(target) {}

  Result<void> send_line(std::string_view line) override {
    if (!state_.answer_client) {
      auto client = build_http_client(state_.options.timeout_seconds);
      if (!client) return fail(std::move(client.error()));
      state_.answer_client = std::move(*client);
    }
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::vector<std::string> modern;
    HttpRequest request;
    request.url = target_;
    request.body = line;
    if (state_.session) {
      request.origin_headers = state_.session->headers;
    } else if (state_.era.is_modern()) {
      modern.push_back(header_line("MCP-Protocol-Version", kModernProtocolVersion));
      request.origin_headers = modern;
    }
    const std::vector<std::string> lines = origin_header_lines(request.origin_headers, state_);
    request.origin_headers = lines;
    auto response = state_.answer_client->send(request);
    if (!response) return fail(exchange_failure(std::move(response.error())));
    return {};
  }

 private:
  HttpTransportState& state_;
  std::string_view target_;
};

// POSTs `body` to `target` with `headers`, the access token and the user's headers (to its
// origin only); the upstream's requests in the answer's events are answered while it arrives.
Result<Answer> post(HttpClient& client, std::string_view target, std::string_view body,
                    std::span<const std::string> headers, HttpTransportState& state) {
  HttpRequest request;
  request.url = target;
  request.body = body;
  const std::vector<std::string> lines = origin_header_lines(headers, state);
  request.origin_headers = lines;
  request.reported_header = kWwwAuthenticate;
  AnswerPoster answers(state, target);
  EventStreamRequests requests(state.replies, answers, state.options.verbose);
  request.progress = &requests;
  request.cancel = state.cancel;
  auto response = client.send(request);
  if (!response) return fail(exchange_failure(std::move(response.error())));
  std::optional<std::string> www_authenticate = std::move(response->reported_header);
  auto answer = read_answer_around_result(std::move(*response), state.replies);
  answer.www_authenticate = std::move(www_authenticate);
  return answer;
}

// POSTs `body` to `target`, with the session's headers when there is a session.
Result<Answer> post(HttpClient& client, std::string_view target, std::string_view body,
                    HttpTransportState& state) {
  std::span<const std::string> headers;
  if (state.session) headers = state.session->headers;
  return post(client, target, body, headers, state);
}

// Sets up the sign-in once, unless OAuth is off for the run.
void make_sign_in(HttpTransportState& state, std::string_view url) {
  if (state.sign_in_made) return;
  state.sign_in_made = true;
  // --auth off, or the user's own Authorization header: no sign-in for the run.
  if (state.options.auth_off || state.options.user_authorization) return;
  state.sign_in = HttpSignIn::for_url(url, state.options.verbose, state.options.timeout_seconds, state.options.user_headers,
                                      state.options.client_id, state.input_ended);
}

// Sets the token to send; the sign-in is set up at the first request.
void take_current_token(HttpTransportState& state, std::string_view url) {
  make_sign_in(state, url);
  state.token = state.sign_in ? state.sign_in->token() : std::nullopt;
}

// Follows the challenges of `answer` to a request with `headers`: at most one refresh or
// sign-in and one re-send, then at most one step-up and one re-send. Gives the last answer,
// or the sign-in's failure.
Result<Answer> authorize(HttpClient& client, std::string_view target, std::string_view body,
                         std::span<const std::string> headers, HttpTransportState& state,
                         Answer answer) {
  if (!state.sign_in) return answer;
  for (int change = 0; change < 2; ++change) {
    std::vector<std::string> fields;
    if (answer.www_authenticate) fields.push_back(*answer.www_authenticate);
    const auto challenge = as_challenge(answer.reply.status, fields);
    if (!challenge || (change == 1 && challenge->status != 403)) break;
    const AuthDecision decision = state.sign_in->on_challenge(*challenge, state.token);
    if (const auto* failed = std::get_if<AuthFailed>(&decision)) return fail(failed->message);
    if (std::holds_alternative<AuthAbandoned>(decision)) {
      // The client is gone: the request is cancelled, so it gets no answer.
      state.abandoned = true;
      if (state.cancel != nullptr) state.cancel->cancel();
      return fail("Sign-in abandoned: standard input closed");
    }
    if (!std::holds_alternative<AuthResend>(decision)) break;
    state.token = state.sign_in->token();
    auto again = post(client, target, body, headers, state);
    if (!again) return fail(std::move(again.error()));
    answer = std::move(*again);
  }
  return answer;
}

// The handshake: initialize, then notifications/initialized in the new session.
std::expected<UpstreamSession, std::string> start_session(HttpClient& client,
                                                          std::string_view target,
                                                          const HttpTransportState& state) {
  const std::vector<std::string> initialize_headers = origin_header_lines({}, state);
  HttpRequest initialize;
  initialize.url = target;
  initialize.body = kSessionInitializeBody;
  initialize.origin_headers = initialize_headers;
  initialize.reported_header = kSessionIdHeader;
  auto response = client.send(initialize);
  if (!response) {
    return std::unexpected("initialize: " +
                           exchange_failure(std::move(response.error())).message());
  }
  if (!is_success_status(response->status)) {
    return std::unexpected("initialize answered " + format_status(response->status));
  }
  std::optional<std::string> session_id = std::move(response->reported_header);
  const Answer answer = read_answer(std::move(*response));
  auto session = session_from_initialize(session_id, answer.document);
  if (!session) return session;

  HttpRequest initialized;
  initialized.url = target;
  initialized.body = kSessionInitializedBody;
  const std::vector<std::string> headers = origin_header_lines(session->headers, state);
  initialized.origin_headers = headers;
  auto noted = client.send(initialized);
  if (!noted) {
    return std::unexpected("notifications/initialized: " +
                           exchange_failure(std::move(noted.error())).message());
  }
  if (!is_success_status(noted->status)) {
    return std::unexpected("notifications/initialized answered " + format_status(noted->status));
  }
  return session;
}

// The document of an answer, as the request loop gets it.
Result<UpstreamReply> finish(Answer answer, UpstreamReplyReader& replies) {
  if (answer.around_result) {
    replies.rewrite_result(*answer.around_result, &escape_written_result_texts);
    return std::move(*answer.around_result);
  }
  if (!answer.document) return fail(std::move(answer.document.error()));
  JsonValue& document = *answer.document;
  escape_result_texts(document);
  if (!is_success_status(answer.reply.status)) {
    report_http_status(answer.reply);
    // A failure status is an error unless the server answered in JSON-RPC terms.
    if (!is_json_rpc_answer(document)) {
      return fail("MCP server returned error: " + format_status(answer.reply.status));
    }
  }
  return UpstreamReply(std::move(document));
}

// Whether a request sent without the metadata, and without a session, was refused for want of
// it: a 400 whose document is the revision's refusal.
bool is_era_signal(const Answer& answer) {
  return answer.reply.status == 400 && answer.document && is_modern_era_signal(*answer.document);
}

// Whether a modern tools/call was refused for its headers: 400 -32020.
bool is_header_refusal(const Answer& answer) {
  return answer.reply.status == 400 && answer.document && is_header_mismatch(*answer.document);
}

// The result of a 2xx answer, read into a tree when it is given as its text.
std::optional<JsonValue> result_of(const Answer& answer) {
  if (answer.around_result) {
    auto result = read_json(answer.around_result->verbatim_result);
    if (result) return std::move(*result);
    return std::nullopt;
  }
  if (!answer.document || !is_success_status(answer.reply.status)) return std::nullopt;
  const JsonValue* result = answer.document->find("result");
  if (result == nullptr) return std::nullopt;
  return *result;
}

// Takes the Mcp-Param-* declarations of a tools/list answer; false when it has no result.
bool learn_param_headers(const Answer& answer, HttpTransportState& state) {
  const std::optional<JsonValue> result = result_of(answer);
  if (!result) return false;
  state.param_headers.update(*result, [&](std::string_view tool) {
    if (state.options.verbose) {
      write_diagnostic("[DEBUG]",
                       "Tool " + std::string(tool) + " has invalid x-mcp-header annotations");
    }
  });
  return true;
}

// Our own tools/list in the modern form, for its Mcp-Param-* declarations; false when it
// brings none. Its answer is not kept.
bool refresh_param_headers(HttpClient& client, std::string_view target, HttpTransportState& state) {
  JsonRpcRequest list = make_upstream_request("tools/list", JsonValue::make_object());
  add_request_metadata(list);
  const std::vector<std::string> headers =
      modern_header_lines(list.method, *list.params, state.param_headers);
  auto answer = post(client, target, serialize_request(list), headers, state);
  const bool learnt = answer && learn_param_headers(*answer, state);
  state.replies.release();
  return learnt;
}

// The document of a modern answer: a result that asks for client input fails.
Result<UpstreamReply> finish_modern(Answer answer, UpstreamReplyReader& replies) {
  auto reply = finish(std::move(answer), replies);
  if (reply && asks_for_client_input(*reply)) return fail(std::string(kClientInputNotRelayed));
  return reply;
}

// Sends `request` in the modern form: its metadata, and the headers that go with it. A
// tools/call refused for its headers gets them refreshed from a tools/list of our own, and
// is sent once more when they change.
Result<UpstreamReply> send_modern(HttpClient& client, HttpTransportState& state,
                                  std::string_view target, JsonRpcRequest request) {
  add_request_metadata(request);
  const std::string body = serialize_request(request);
  const std::vector<std::string> headers =
      modern_header_lines(request.method, *request.params, state.param_headers);
  auto first = post(client, target, body, headers, state);
  if (!first) return fail(std::move(first.error()));
  auto answer = authorize(client, target, body, headers, state, std::move(*first));
  if (!answer) return fail(std::move(answer.error()));
  if (request.method == "tools/list") (void)learn_param_headers(*answer, state);
  if (request.method != "tools/call" || !is_header_refusal(*answer)) {
    return finish_modern(std::move(*answer), state.replies);
  }
  if (state.options.verbose) {
    write_diagnostic("[DEBUG]", "Upstream rejected request headers; refreshing tools/list");
  }
  if (!refresh_param_headers(client, target, state)) {
    return finish_modern(std::move(*answer), state.replies);
  }
  const std::vector<std::string> refreshed =
      modern_header_lines(request.method, *request.params, state.param_headers);
  if (refreshed == headers) return finish_modern(std::move(*answer), state.replies);
  auto again = post(client, target, body, refreshed, state);
  if (!again) return fail(std::move(again.error()));
  return finish_modern(std::move(*again), state.replies);
}

// Posts the upstream request for `method` and `params` to `url`; see HttpTransport::exchange.
Result<UpstreamReply> send_http_request(HttpClient& client, HttpTransportState& state,
                                        std::string_view url, std::string_view method,
                                        JsonValue params) {
  JsonRpcRequest request = make_upstream_request(std::string(method), std::move(params));
  const std::string_view target = without_trailing_slashes(url);
  take_current_token(state, url);
  if (state.era.is_modern()) return send_modern(client, state, target, std::move(request));
  const std::string body = serialize_request(request);
  const bool in_session = state.session.has_value();
  auto first = post(client, target, body, state);
  if (!first) return fail(std::move(first.error()));
  std::span<const std::string> session_headers;
  if (state.session) session_headers = state.session->headers;
  auto answer = authorize(client, target, body, session_headers, state, std::move(*first));
  if (!answer) return fail(std::move(answer.error()));

  // While a session is open, nothing is the revision's refusal.
  if (!in_session && !answer->around_result && is_era_signal(*answer)) {
    state.era.switch_to_modern();
    return send_modern(client, state, target, std::move(request));
  }

  // A 2xx answer with a result neither refuses the request nor tells of a lost session.
  const bool wants_session =
      !answer->around_result &&
      (in_session ? is_session_loss(answer->reply, answer->document)
                  : is_session_refusal(answer->reply, answer->document, method));
  if (!wants_session) return finish(std::move(*answer), state.replies);

  state.session.reset();
  log_info(state, in_session ? "Upstream session lost; initializing again"
                             : "Upstream requires a session; initializing");
  auto session = start_session(client, target, state);
  if (!session) {
    if (state.options.verbose)
      write_diagnostic("[DEBUG]", "Upstream session handshake failed: " + session.error());
    return finish(std::move(*answer), state.replies);
  }
  state.session = std::move(*session);
  log_info(state, "Upstream session started (protocol " + state.session->protocol_version + ")");
  auto again = post(client, target, body, state);
  if (!again) return fail(std::move(again.error()));
  return finish(std::move(*again), state.replies);
}

// A cancelled request of a session: the upstream is told, with the session's headers, the
// token and the user's headers; its answer and failure are ignored. Without a session, the
// closed connection tells it.
void tell_cancelled(HttpClient& client, const HttpTransportState& state, std::string_view url) {
  if (!state.session) return;
  HttpRequest request;
  request.url = without_trailing_slashes(url);
  request.body = kCancelledBody;
  const std::vector<std::string> headers = origin_header_lines(state.session->headers, state);
  request.origin_headers = headers;
  request.deadline = kSessionEndLimit;
  (void)client.send(request);
}

// See HttpTransport::end_run.
void end_http_session(HttpClient& client, HttpTransportState& state, std::string_view url) {
  if (!state.session) return;
  log_info(state, "Ending upstream session");
  HttpRequest request;
  request.method = HttpRequest::Method::Delete;
  request.url = without_trailing_slashes(url);
  const std::vector<std::string> headers = origin_header_lines(state.session->headers, state);
  request.origin_headers = headers;
  request.deadline = kSessionEndLimit;
  request.follow_redirects = false;
  (void)client.send(request);
  state.session.reset();
}

}  // namespace

HttpTransport::HttpTransport(PendingHttpClient& client, std::string url,
                             HttpTransportOptions options)
    : client_(&client), url_(std::move(url)) {
  state_.era = UpstreamEra(options.verbose);
  state_.options = std::move(options);
}

Result<UpstreamReply> HttpTransport::exchange(std::string_view method, JsonValue params,
                                              CancelSignal* cancel) {
  auto client = client_->get();
  if (!client) return fail(std::move(client.error()));
  state_.cancel = cancel;
  auto reply = send_http_request(**client, state_, url_, method, std::move(params));
  state_.cancel = nullptr;
  // A request that gave up on its sign-in was refused before it ran: nothing to tell.
  const bool abandoned = std::exchange(state_.abandoned, false);
  if (cancel != nullptr && cancel->cancelled() && !abandoned)
    tell_cancelled(**client, state_, url_);
  return reply;
}

void HttpTransport::release() {
  state_.replies.release();
}

void HttpTransport::end_run() {
  if (!state_.session) return;
  if (auto client = client_->get()) end_http_session(**client, state_, url_);
}

Result<std::string> HttpTransport::sign_in_now() {
  auto client = client_->get();
  if (!client) return fail(std::move(client.error()));
  const std::string_view target = without_trailing_slashes(url_);
  take_current_token(state_, url_);
  auto probe = post(**client, target, kSessionInitializeBody, {}, state_);
  if (!probe) return fail(std::move(probe.error()));
  const bool open = is_success_status(probe->reply.status);
  auto answer =
      open ? std::move(probe)
           : authorize(**client, target, kSessionInitializeBody, {}, state_, std::move(*probe));
  state_.replies.release();
  if (!answer) return fail(std::move(answer.error()));
  if (!is_success_status(answer->reply.status)) {
    return fail("MCP server returned error: " + format_status(answer->reply.status));
  }
  const std::string shown = redact_url_password(url_);
  if (open) return sign_in_messages::no_sign_in_needed(shown);
  const std::optional<std::string> issuer =
      state_.sign_in ? state_.sign_in->issuer() : std::nullopt;
  if (!issuer) return sign_in_messages::no_sign_in_needed(shown);
  return sign_in_messages::signed_in(*issuer);
}

std::string HttpTransport::sign_out() {
  // An Authorization header of the user's keeps this run from signing in, not from forgetting
  // an earlier sign-in.
  auto sign_in = HttpSignIn::for_url(url_, state_.options.verbose, state_.options.timeout_seconds,
                                     state_.options.user_headers, state_.options.client_id, state_.input_ended);
  if (sign_in) sign_in->sign_out();
  return sign_in_messages::signed_out(redact_url_password(url_));
}

std::string HttpTransport::target() const {
  return redact_url_password(url_);
}

}  // namespace tarnwick
