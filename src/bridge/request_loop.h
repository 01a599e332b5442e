#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd_io.h"
#include "base/proxy_error.h"
#include "bridge/upstream.h"
#include "jsonrpc/json_rpc.h"

namespace tarnwick {

/// Carries one forwarded request upstream: method and params in, the whole upstream
/// answer or an error out. The signal, when given, may cancel it from another thread.
using Forwarder = std::function<Result<UpstreamReply>(std::string_view method, JsonValue params,
                                                      CancelSignal* cancel)>;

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
  /// `target` is what the proxy lines name (proxy_target). `release`, when given, is called
  /// once each response is written: the transport gives up the storage the response's text
  /// lay in.
  /// `input_ended`, when given, is called at the end of input, before the request in flight
  /// is waited for.
  RequestHandler(bool verbose, std::string_view target, Forwarder forward,
                 std::function<void()> release = {}, std::function<void()> input_ended = {});

  /// The response for `request`, or nothing for a notification. Never fails:
  /// a forwarding error becomes an error response. `cancel` goes with a forwarded request.
  [[nodiscard]] std::optional<JsonRpcResponse> handle(JsonRpcRequest request,
                                                      CancelSignal* cancel = nullptr) const;

  [[nodiscard]] bool verbose() const { return verbose_; }

  /// Called once a response has been written and dropped.
  void response_written() const {
    if (release_) release_();
  }

  /// Called at the end of input, while a forwarded request may still be in flight.
  void input_ended() const {
    if (input_ended_) input_ended_();
  }

  /// Whether requests with `method` go upstream.
  [[nodiscard]] static bool forwards(std::string_view method);

 private:
  [[nodiscard]] JsonRpcResponse forward(std::optional<std::int32_t> id, std::string_view method,
                                        JsonValue params, const std::string& proxy_line,
                                        CancelSignal* cancel) const;

  bool verbose_;
  std::string list_proxy_line_;
  std::string call_proxy_line_;
  Forwarder forward_;
  std::function<void()> release_;
  std::function<void()> input_ended_;
};

/// A handler for `context`, forwarding through its upstream's exchange.
[[nodiscard]] RequestHandler make_request_handler(ProxyContext& context);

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

/// `serve_requests` for `context` on standard output; then the upstream's end-of-run step.
[[nodiscard]] Result<void> run_request_loop(ProxyContext& context, LineReader& reader);

}  // namespace tarnwick
