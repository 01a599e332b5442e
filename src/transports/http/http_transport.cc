#include "transports/http/http_transport.h"

#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "encoding/charset.h"
#include "http/http_status.h"
#include "jsonrpc/json_rpc.h"
#include "transports/http/result_escaping.h"
#include "url/url_redaction.h"

namespace tarnwick {
namespace {

constexpr std::chrono::milliseconds kSessionEndLimit{1000};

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
};

Answer read_answer(HttpResponse response) {
  Answer answer{
      HttpReply{response.status, decode_http_body(std::move(response.body), response.content_type,
                                                  response.body_is_utf8)},
      JsonValue(), std::nullopt};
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
    return Answer{HttpReply{response.status, {}}, JsonValue(), std::move(*reply)};
  }
  Answer answer{HttpReply{response.status, replies.take_back_held()}, JsonValue(), std::nullopt};
  answer.document = decode_response_body(answer.reply);
  return answer;
}

// The headers of a request to the url's origin after the fixed ones: the session's, when
// there is one, then the user's.
std::vector<std::string> origin_headers(const UpstreamSession* session,
                                        std::span<const std::string> user_headers) {
  std::vector<std::string> headers;
  headers.reserve((session != nullptr ? session->headers.size() : 0) + user_headers.size());
  if (session != nullptr) headers.assign(session->headers.begin(), session->headers.end());
  headers.insert(headers.end(), user_headers.begin(), user_headers.end());
  return headers;
}

// POSTs `body` to `target`, with the session's headers when there is a session and the
// user's.
Result<Answer> post(HttpClient& client, std::string_view target, std::string_view body,
                    HttpTransportState& state) {
  HttpRequest request;
  request.url = target;
  request.body = body;
  const std::vector<std::string> headers =
      origin_headers(state.session ? &*state.session : nullptr, state.options.user_headers);
  request.origin_headers = headers;
  request.progress = &state.replies;
  auto response = client.send(request);
  if (!response) return fail(exchange_failure(std::move(response.error())));
  return read_answer_around_result(std::move(*response), state.replies);
}

// The handshake: initialize, then notifications/initialized in the new session.
std::expected<UpstreamSession, std::string> start_session(
    HttpClient& client, std::string_view target, std::span<const std::string> user_headers) {
  HttpRequest initialize;
  initialize.url = target;
  initialize.body = kSessionInitializeBody;
  initialize.origin_headers = user_headers;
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
  const std::vector<std::string> headers = origin_headers(&*session, user_headers);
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

// Posts the upstream request for `method` and `params` to `url`; see HttpTransport::exchange.
Result<UpstreamReply> send_http_request(HttpClient& client, HttpTransportState& state,
                                        std::string_view url, std::string_view method,
                                        JsonValue params) {
  const std::string body = upstream_request_text(method, std::move(params));
  const std::string_view target = without_trailing_slashes(url);
  const bool in_session = state.session.has_value();
  auto answer = post(client, target, body, state);
  if (!answer) return fail(std::move(answer.error()));

  // A 2xx answer with a result neither refuses the request nor tells of a lost session.
  const bool wants_session =
      !answer->around_result &&
      (in_session ? is_session_loss(answer->reply, answer->document)
                  : is_session_refusal(answer->reply, answer->document, method));
  if (!wants_session) return finish(std::move(*answer), state.replies);

  state.session.reset();
  log_info(state, in_session ? "Upstream session lost; initializing again"
                             : "Upstream requires a session; initializing");
  auto session = start_session(client, target, state.options.user_headers);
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

// See HttpTransport::end_run.
void end_http_session(HttpClient& client, HttpTransportState& state, std::string_view url) {
  if (!state.session) return;
  log_info(state, "Ending upstream session");
  HttpRequest request;
  request.method = HttpRequest::Method::Delete;
  request.url = without_trailing_slashes(url);
  const std::vector<std::string> headers =
      origin_headers(&*state.session, state.options.user_headers);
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
  state_.options = std::move(options);
}

Result<UpstreamReply> HttpTransport::exchange(std::string_view method, JsonValue params) {
  auto client = client_->get();
  if (!client) return fail(std::move(client.error()));
  return send_http_request(**client, state_, url_, method, std::move(params));
}

void HttpTransport::release() {
  state_.replies.release();
}

void HttpTransport::end_run() {
  if (!state_.session) return;
  if (auto client = client_->get()) end_http_session(**client, state_, url_);
}

std::string HttpTransport::target() const {
  return redact_url_password(url_);
}

}  // namespace tarnwick
