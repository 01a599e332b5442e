#include "transports/http/http_transport.h"

#include <chrono>
#include <string>
#include <utility>

#include "base/diagnostics.h"
#include "encoding/charset.h"
#include "jsonrpc/json_rpc.h"
#include "transports/http/http_status.h"
#include "transports/http/result_escaping.h"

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
  if (state.verbose) write_diagnostic("[INFO]", text);
}

// An answer, its body as text and as a JSON document (or the failure to read it as one).
struct Answer {
  HttpReply reply;
  Result<JsonValue> document;
};

Answer read_answer(HttpResponse response) {
  Answer answer{
      HttpReply{response.status, decode_http_body(std::move(response.body), response.content_type,
                                                  response.body_is_utf8)},
      JsonValue()};
  answer.document = decode_response_body(answer.reply);
  return answer;
}

// POSTs `body` to `target`, with the session's headers when there is a session.
Result<Answer> post(HttpClient& client, std::string_view target, std::string_view body,
                    const std::optional<UpstreamSession>& session) {
  HttpRequest request;
  request.url = target;
  request.body = body;
  if (session) request.origin_headers = session->headers;
  auto response = client.send(request);
  if (!response) return fail(exchange_failure(std::move(response.error())));
  return read_answer(std::move(*response));
}

// The handshake: initialize, then notifications/initialized in the new session.
std::expected<UpstreamSession, std::string> start_session(HttpClient& client,
                                                          std::string_view target) {
  HttpRequest initialize;
  initialize.url = target;
  initialize.body = kSessionInitializeBody;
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
  initialized.origin_headers = session->headers;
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
Result<JsonValue> finish(Answer answer) {
  if (!answer.document) return answer.document;
  JsonValue& document = *answer.document;
  escape_result_texts(document);
  if (!is_success_status(answer.reply.status)) {
    report_http_status(answer.reply);
    // A failure status is an error unless the server answered in JSON-RPC terms.
    if (!is_json_rpc_answer(document)) {
      return fail("MCP server returned error: " + format_status(answer.reply.status));
    }
  }
  return std::move(document);
}

}  // namespace

Result<JsonValue> send_http_request(HttpClient& client, HttpTransportState& state,
                                    std::string_view url, std::string_view method,
                                    JsonValue params) {
  const std::string body =
      serialize_request(make_upstream_request(std::string(method), std::move(params)));
  const std::string_view target = without_trailing_slashes(url);
  const bool in_session = state.session.has_value();
  auto answer = post(client, target, body, state.session);
  if (!answer) return fail(std::move(answer.error()));

  const bool wants_session = in_session
                                 ? is_session_loss(answer->reply, answer->document)
                                 : is_session_refusal(answer->reply, answer->document, method);
  if (!wants_session) return finish(std::move(*answer));

  state.session.reset();
  log_info(state, in_session ? "Upstream session lost; initializing again"
                             : "Upstream requires a session; initializing");
  auto session = start_session(client, target);
  if (!session) {
    if (state.verbose)
      write_diagnostic("[DEBUG]", "Upstream session handshake failed: " + session.error());
    return finish(std::move(*answer));
  }
  state.session = std::move(*session);
  log_info(state, "Upstream session started (protocol " + state.session->protocol_version + ")");
  auto again = post(client, target, body, state.session);
  if (!again) return fail(std::move(again.error()));
  return finish(std::move(*again));
}

void end_http_session(HttpClient& client, HttpTransportState& state, std::string_view url) {
  if (!state.session) return;
  log_info(state, "Ending upstream session");
  HttpRequest request;
  request.method = HttpRequest::Method::Delete;
  request.url = without_trailing_slashes(url);
  request.origin_headers = state.session->headers;
  request.deadline = kSessionEndLimit;
  request.follow_redirects = false;
  (void)client.send(request);
  state.session.reset();
}

}  // namespace tarnwick
