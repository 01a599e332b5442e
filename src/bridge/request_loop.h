#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd_io.h"
#include "base/proxy_error.h"
#include "http/pending_http_client.h"
#include "jsonrpc/json_rpc.h"
#include "transports/http/http_transport.h"
#include "transports/pipe/pipe_transport.h"
#include "transports/stdio/stdio_transport.h"

namespace tarnwick {

enum class TransportMode { Http, Stdio, NamedPipe };

/// "Http", "Stdio" or "NamedPipe".
[[nodiscard]] std::string_view transport_mode_name(TransportMode mode);

/// Everything the request loop needs, built once by start-up.
struct ProxyContext {
  bool verbose = false;
  TransportMode mode = TransportMode::Http;
  std::optional<std::string> url;
  std::unique_ptr<PendingHttpClient> http_client;
  /// The HTTP transport's state between requests (its upstream session).
  HttpTransportState http_transport;
  std::optional<StdioTransport> stdio_transport;
  std::optional<NamedPipeTransport> pipe_transport;
};

/// Carries one forwarded request upstream: method and params in, the whole upstream
/// answer or an error out.
using Forwarder = std::function<Result<UpstreamReply>(std::string_view method, JsonValue params)>;

/// Calls the transport of `context.mode` with `method` and `params`.
[[nodiscard]] Result<UpstreamReply> forward_request(ProxyContext& context, std::string_view method,
                                                    JsonValue params);

/// The answer's "result" member when it is an object that has one (null included), else
/// the whole answer.
[[nodiscard]] JsonValue upstream_result(JsonValue answer);

/// The response to the client for an upstream answer: an answer with no "result" whose
/// "error" is an object with an integer "code" and a string "message" gives that error
/// object unchanged; any other answer gives `upstream_result`, or its verbatim text.
[[nodiscard]] JsonRpcResponse upstream_response(std::optional<std::int32_t> id,
                                                UpstreamReply answer);

/// The dispatcher: answers initialize, accepts notifications/initialized and lets other
/// notifications (no id, method "notifications/...") pass unanswered, answers ping and
/// logging/setLevel with an empty result, forwards tools/list and tools/call, refuses other
/// methods. Writes the verbose lines.
class RequestHandler {
 public:
  /// `target` is what the proxy lines name: the url (password hidden) or the pipe text.
  /// `release`, when given, is called once each response is written: the transport gives up
  /// the storage the response's text lay in.
  RequestHandler(bool verbose, TransportMode mode, std::string_view target, Forwarder forward,
                 std::function<void()> release = {});

  /// The response for `request`, or nothing for a notification. Never fails:
  /// a forwarding error becomes an error response.
  [[nodiscard]] std::optional<JsonRpcResponse> handle(JsonRpcRequest request) const;

  [[nodiscard]] bool verbose() const { return verbose_; }

  /// Called once a response has been written and dropped.
  void response_written() const {
    if (release_) release_();
  }

  /// Whether requests with `method` go upstream.
  [[nodiscard]] static bool forwards(std::string_view method);

 private:
  [[nodiscard]] JsonRpcResponse forward(std::optional<std::int32_t> id, std::string_view method,
                                        JsonValue params, const std::string& proxy_line) const;

  bool verbose_;
  std::string list_proxy_line_;
  std::string call_proxy_line_;
  Forwarder forward_;
  std::function<void()> release_;
};

/// A handler for `context`, forwarding through `forward_request`.
[[nodiscard]] RequestHandler make_request_handler(ProxyContext& context);

/// `handle` of a handler for `context`.
[[nodiscard]] std::optional<JsonRpcResponse> handle_request(ProxyContext& context,
                                                            JsonRpcRequest request);

/// Waits for set-up work still running in the background; its failure ends the run.
using SetupCheck = std::function<Result<void>()>;

/// Reads lines from `reader` and answers them on `output` until end of input. Fails
/// with "Failed to read line from stdin" (cause: the read error, or "stream did not contain
/// valid UTF-8") or "Failed to write response to stdout" (cause: the OS error). When
/// given, `setup_done` is called before the first request that goes upstream and at the
/// end of input; its failure ends the run with its error.
[[nodiscard]] Result<void> serve_requests(LineReader& reader, NativeHandle output,
                                          const RequestHandler& handler,
                                          const SetupCheck& setup_done = {});

/// Ends the HTTP transport's upstream session, if one was started.
void end_upstream_session(ProxyContext& context);

/// `serve_requests` for `context` on standard output; then ends the upstream session.
[[nodiscard]] Result<void> run_request_loop(ProxyContext& context, LineReader& reader);

}  // namespace tarnwick
