#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proxy_error.h"
#include "http/http_client.h"
#include "http/pending_http_client.h"
#include "json/json_value.h"
#include "jsonrpc/protocol_era.h"
#include "jsonrpc/upstream_reply.h"
#include "transports/http/http_sign_in.h"
#include "transports/http/modern_headers.h"
#include "transports/http/upstream_session.h"

namespace tarnwick {

/// What the command line sets for the HTTP transport.
struct HttpTransportOptions {
  bool verbose = false;
  /// The overall deadline of each request, the sign-in's own included.
  std::uint64_t timeout_seconds = 30;
  /// The user's header lines ("Name: value"), sent in this order after the program's own.
  std::vector<std::string> user_headers;
  /// The user gave an Authorization header: it is sent as is, and OAuth is off for the run.
  bool user_authorization = false;
  /// --auth off: no sign-in for the run, the store not read.
  bool auth_off = false;
  /// --client-id: the OAuth client to sign in with instead of registering one; empty: none.
  std::string client_id;
};

/// What the HTTP transport keeps from one request to the next: the user's headers, the
/// upstream session, once the upstream has asked for one, whether it takes only 2026-07-28 requests
/// and then the Mcp-Param-* headers of its last tools/list, and the reader of its answers, which
/// holds the last one.
struct HttpTransportState {
  /// The command line's settings; its user headers go after the program's own headers on
  /// every request to the url's origin: the forwarded POSTs, the handshake, the DELETE, the
  /// sign-in's look-ups there.
  HttpTransportOptions options;
  std::optional<UpstreamSession> session;
  UpstreamEra era;
  ToolParamHeaders param_headers;
  /// The OAuth sign-in, set up at the first request; absent when OAuth is off for the run.
  std::unique_ptr<HttpSignIn> sign_in;
  bool sign_in_made = false;
  /// The access token that requests carry now.
  std::optional<std::string> token;
  // Records laid out otherwise go to the reader and writer, which take them in fewer
  // instructions: an answer the scan gives up on is read into a tree, as every HTTP answer
  // was, and holds no more memory than that did.
  UpstreamReplyReader replies{UpstreamReplyReader::Relayout::LeaveToReader};
  /// The client that answers the upstream's own requests while an answer arrives on the
  /// run's client, made when first needed with the same deadline.
  std::unique_ptr<HttpClient> answer_client;
  // The cancellation of the exchange under way, if it has one.
  CancelSignal* cancel = nullptr;
  /// Set once standard input has closed: a request waiting for a sign-in then gives up.
  std::shared_ptr<std::atomic<bool>> input_ended = std::make_shared<std::atomic<bool>>(false);
  /// The exchange under way gave up waiting for a sign-in: it has no answer.
  bool abandoned = false;
};

/// The MCP server at a URL: one POST per forwarded request, through the run's HTTP client.
class HttpTransport {
 public:
  /// Requests go to `url` (trailing slashes removed) through `client`, which must outlive
  /// the transport.
  HttpTransport(PendingHttpClient& client, std::string url, HttpTransportOptions options);

  /// Posts the upstream request for `method` and `params`, with the user's headers, and
  /// gives the decoded upstream
  /// document, its result texts escaped. A 2xx answer whose "result" member the written-form
  /// scan takes is given as that member's text in the written form (see UpstreamReply), held
  /// until release(). Without a session, an upstream that refuses the request for want of one
  /// gets one handshake and then the request once more; so does one that has lost the session.
  /// An upstream that refuses it with a 400 for want of the 2026-07-28 metadata (no session
  /// being open) makes the era modern and gets the request once more in that form: from then
  /// on every request carries the metadata and its headers, and a tools/call refused for its
  /// headers gets one tools/list of our own and, when that changes its headers, one re-send.
  /// A request the upstream sends in an event of an answer is answered at once
  /// (answer_server_request) by a POST to `url` with the session's or the era's headers,
  /// whose own answer is ignored.
  /// With OAuth on, every request carries the access token once there is one, and a
  /// challenge (a 401, or a 403 insufficient_scope) gets one refresh or sign-in and the
  /// request once more, plus one step-up and the request once more. A `cancel` abandons the
  /// POST; in a session the upstream is then sent a notifications/cancelled for it.
  [[nodiscard]] Result<UpstreamReply> exchange(std::string_view method, JsonValue params,
                                               CancelSignal* cancel = nullptr);

  /// Standard input has closed: a request waiting for a sign-in gives up and gets no answer
  /// (it is cancelled). Safe to call from another thread than the exchange's.
  void input_ended() { state_.input_ended->store(true); }

  /// Gives up the storage of the last answer, once its response is written.
  void release();

  /// Ends the upstream session, when there is one: one DELETE with its headers, given 1 s at
  /// most; its answer and its failure are ignored.
  void end_run();

  /// --auth login: the handshake's initialize body as a probe, and the refresh or sign-in its
  /// challenge asks for, then the probe once more. Gives the line to show: "No sign-in needed
  /// for {url}" when the probe went through as it was, else "Signed in to {issuer}".
  [[nodiscard]] Result<std::string> sign_in_now();

  /// --auth logout: forgets the stored sign-in (revoked where its issuer offers it); gives
  /// "Signed out of {url}". Nothing is sent to the MCP server.
  [[nodiscard]] std::string sign_out();

  /// What the proxy lines name: the url, its password hidden.
  [[nodiscard]] std::string target() const;

 private:
  PendingHttpClient* client_;
  std::string url_;
  HttpTransportState state_;
};

}  // namespace tarnwick
