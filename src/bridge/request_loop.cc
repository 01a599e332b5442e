#include "bridge/request_loop.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/cancel_signal.h"
#include "base/diagnostics.h"
#include "base/os_error.h"
#include "base/standard_streams.h"
#include "base/text.h"
#include "bridge/initialize.h"

namespace tarnwick {

namespace {

constexpr std::int64_t kMethodNotFound = -32601;
constexpr std::int64_t kInternalError = -32603;

// The output buffer is reused between responses; past this size it is given back after
// each write.
constexpr std::size_t kKeptOutputCapacity = std::size_t{1} << 20;
// After a response this long, the heap's free memory is given back to the system, so that
// one huge answer does not pin its memory for the rest of the run.
constexpr std::size_t kOutsizedOutput = std::size_t{32} << 20;

JsonRpcResponse result_response(std::optional<std::int32_t> id, JsonValue result) {
  JsonRpcResponse response;
  response.id = id;
  response.result = std::move(result);
  return response;
}

JsonRpcResponse error_response(std::optional<std::int32_t> id, JsonValue error) {
  JsonRpcResponse response;
  response.id = id;
  response.error = std::move(error);
  return response;
}

std::string proxy_line(std::string_view method, std::string_view target) {
  std::string line = "Proxying " + std::string(method) + " request to ";
  line.append(target);
  return line;
}

// The line without its line feed and the carriage return before it.
std::string_view without_line_ending(std::string_view line) {
  // The line feed has to go first, or a carriage return before it would not be at the end. A last
  // line without a line feed still loses its carriage return.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Built in place: a request line may be megabytes long.
void log_received(std::string_view text) {
  constexpr std::string_view kPrefix = "[DEBUG] Received request: ";
  std::string line;
  line.reserve(kPrefix.size() + text.size() + 1);
  line.append(kPrefix).append(text).push_back('\n');
  (void)write_all(standard_error(), line);
}

ProxyError read_failure(std::string cause) {
  return ProxyError("Failed to read line from stdin").with_cause(std::move(cause));
}

void release_large_buffer(std::string& output) {
  // clear() would keep the capacity; swapping with a temporary hands the memory to an object that
  // is destroyed at once.
  if (output.capacity() > kKeptOutputCapacity) std::string().swap(output);
}

// Writes each piece of a response as the writer hands it over; after a failed write the
// rest is dropped.
class OutputSink final : public JsonSink {
 public:
  explicit OutputSink(NativeHandle output) : output_(output) {}

  void take(std::string_view text) override {
    // The first failure stays in `status_`, since later pieces return here before they can
    // overwrite it.
    if (!status_) return;
    status_ = write_all(output_, text);
    // Counts the piece even if its write failed, which does no harm because write_response returns
    // the count only on success.
    written_ += text.size();
  }
  [[nodiscard]] const std::expected<void, int>& status() const { return status_; }
  [[nodiscard]] std::size_t written() const { return written_; }

 private:
  NativeHandle output_;
  // A default-constructed expected<void, int> holds success, so the first piece gets through.
  std::expected<void, int> status_;
  std::size_t written_ = 0;
};

// One line of compact JSON and its line feed: in one write, or for a long response in
// pieces of about a mebibyte as it is serialized, so it is never held whole. `output` is
// the reused buffer. Gives the number of bytes written.
Result<std::size_t> write_response(NativeHandle handle, const JsonRpcResponse& response,
                                   std::string& output) {
  // The buffer may still hold the previous response, because release_large_buffer leaves a small
  // one as it is.
  output.clear();
  OutputSink sink(handle);
  serialize_response_to(response, output, &sink);
  output.push_back('\n');
  // Sends what the serializer left in the buffer together with the line feed; for a short response
  // this is the single write.
  sink.take(output);
  // Comes before the status check so that a failed write gives up a large buffer too.
  release_large_buffer(output);
  if (!sink.status()) {
    return fail(ProxyError("Failed to write response to stdout")
                    .with_cause(write_error_text(sink.status().error())));
  }
  return sink.written();
}

// Called once a response and its document are gone.
void release_heap_after(std::size_t written) {
#if defined(__GLIBC__)
  if (written > kOutsizedOutput) malloc_trim(0);
#else
  (void)written;
#endif
}

}  // namespace

JsonValue upstream_result(JsonValue answer) {
  // `result` points into the by-value `answer`, so moving from it leaves the caller's data alone.
  // An array or string answer has no such member and comes back whole.
  if (JsonValue* result = answer.find("result")) return std::move(*result);
  return answer;
}

JsonRpcResponse upstream_response(std::optional<std::int32_t> id, UpstreamReply reply) {
  // Verbatim text takes precedence, and `message` is not looked at. That text must stay alive
  // until the response is written.
  if (!reply.verbatim_result.empty()) {
    JsonRpcResponse response;
    response.id = id;
    response.verbatim_result = reply.verbatim_result;
    return response;
  }
  JsonValue& answer = reply.message;
  // A "result" wins over an "error" next to it: {"result":5,"error":{...}} gives the result 5.
  // Only without one is the error examined, and a malformed error ends up inside a successful
  // result.
  if (answer.find("result") == nullptr) {
    JsonValue* error = answer.find("error");
    if (error != nullptr && is_error_object(*error)) return error_response(id, std::move(*error));
  }
  return result_response(id, upstream_result(std::move(answer)));
}

RequestHandler::RequestHandler(bool verbose, std::string_view target, Forwarder forward,
                               std::function<void()> release, std::function<void()> input_ended)
    : verbose_(verbose),
      list_proxy_line_(proxy_line("tools/list", target)),
      call_proxy_line_(proxy_line("tools/call", target)),
      forward_(std::move(forward)),
      release_(std::move(release)),
      input_ended_(std::move(input_ended)) {}

bool RequestHandler::forwards(std::string_view method) {
  // Has to name the same methods that `handle` forwards: serve_requests uses it to decide when
  // set-up must be finished.
  return method == "tools/list" || method == "tools/call";
}

std::optional<JsonRpcResponse> RequestHandler::handle(JsonRpcRequest request,
                                                      CancelSignal* cancel) const {
  const std::string& method = request.method;
  if (method == "notifications/initialized") {
    if (verbose_) write_diagnostic("[INFO]", "Received initialized notification");
    return std::nullopt;
  }
  // A notification is never answered; with an id it is an ordinary request.
  if (!request.id && method.starts_with("notifications/")) {
    if (verbose_) write_diagnostic("[DEBUG]", "Ignoring notification: " + method);
    return std::nullopt;
  }
  if (method == "initialize") {
    if (verbose_) write_diagnostic("[INFO]", "Handling initialize request");
    return result_response(request.id, initialize_result());
  }
  // A ping must always be answered; no log messages are relayed, so a level changes nothing.
  if (method == "ping" || method == "logging/setLevel") {
    return result_response(request.id, JsonValue::make_object());
  }
  if (method == "tools/list") {
    return forward(request.id, "tools/list", JsonValue::make_object(), list_proxy_line_, cancel);
  }
  if (method == "tools/call") {
    JsonValue params = request.params ? std::move(*request.params) : JsonValue(nullptr);
    return forward(request.id, "tools/call", std::move(params), call_proxy_line_, cancel);
  }
  if (verbose_) write_diagnostic("[WARN]", "Unknown method: " + method);
  return error_response(request.id,
                        make_error_object(kMethodNotFound, "Method not found: " + method));
}

JsonRpcResponse RequestHandler::forward(std::optional<std::int32_t> id, std::string_view method,
                                        JsonValue params, const std::string& line,
                                        CancelSignal* cancel) const {
  if (verbose_) write_diagnostic("[INFO]", line);
  Result<UpstreamReply> answer = forward_(method, std::move(params), cancel);
  if (!answer) {
    const std::string& message = answer.error().message();
    // A cancelled request ends quietly: it gets no answer.
    if (verbose_ && (cancel == nullptr || !cancel->cancelled())) {
      write_diagnostic("[ERROR]", std::string(method) + " request failed: " + message);
    }
    return error_response(id, make_error_object(kInternalError, "Internal error: " + message));
  }
  return upstream_response(id, std::move(*answer));
}

RequestHandler make_request_handler(ProxyContext& context) {
  Upstream& upstream = context.upstream;
  return RequestHandler(
      context.verbose, proxy_target(upstream),
      [&upstream](std::string_view method, JsonValue params, CancelSignal* cancel) {
        return exchange(upstream, method, std::move(params), cancel);
      },
      [&upstream] { release_reply(upstream); }, [&upstream] { input_ended(upstream); });
}

namespace {

// The request id that a notifications/cancelled names, when it is an integer a request may
// carry.
std::optional<std::int32_t> cancelled_request(const JsonRpcRequest& request) {
  if (request.id || request.method != "notifications/cancelled" || !request.params) return {};
  const JsonValue* named = request.params->find("requestId");
  if (named == nullptr || !named->is_integer()) return {};
  if (named->kind() == JsonValue::Kind::Unsigned) {
    if (named->as_unsigned() > static_cast<std::uint64_t>(INT32_MAX)) return {};
    return static_cast<std::int32_t>(named->as_unsigned());
  }
  const std::int64_t id = named->as_signed();
  if (id < INT32_MIN || id > INT32_MAX) return {};
  return static_cast<std::int32_t>(id);
}

// Runs a forwarded request on a thread of its own, so that the loop reads on while it waits
// (a cancellation may come) and its response leaves as soon as it is there. One at a time:
// the loop waits for it before it answers anything else, so responses and diagnostics keep
// their order.
class ForwardedCall {
 public:
  ForwardedCall(const RequestHandler& handler, NativeHandle output)
      : handler_(handler), output_(output) {}
  ~ForwardedCall() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  ForwardedCall(const ForwardedCall&) = delete;
  ForwardedCall& operator=(const ForwardedCall&) = delete;

  // Hands `request` to the worker; none may be in flight.
  void start(JsonRpcRequest request) {
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    {
      const std::lock_guard lock(mutex_);
      client_id_ = request.id;
      cancel_.reset();
      cancelled_ = false;
      pending_ = std::move(request);
      busy_ = true;
    }
    changed_.notify_all();
  }

  [[nodiscard]] bool busy() const {
    const std::lock_guard lock(mutex_);
    return busy_;
  }

  // Cancels the request in flight when `id` is its id: it gets no answer. Gives whether it did.
  bool cancel(std::int32_t id) {
    std::unique_lock lock(mutex_);
    if (!busy_ || cancelled_ || client_id_ != id) return false;
    cancelled_ = true;
    lock.unlock();
    // Outside the lock: the waker may take the transport's own. The signal outlives this
    // call: only this thread starts the next request, which resets it.
    cancel_.cancel();
    return true;
  }

  // Waits until the request in flight is answered; the failure to write its response.
  [[nodiscard]] Result<void> finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failure_) return fail(std::move(*failure_));
    return {};
  }

 private:
  void work() {
    std::string output_buffer;
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
      if (!pending_) return;
      JsonRpcRequest request = std::move(*pending_);
      pending_.reset();
      CancelSignal* signal = &cancel_;
      lock.unlock();
      answer(std::move(request), signal, output_buffer);
      lock.lock();
      busy_ = false;
      lock.unlock();
      changed_.notify_all();
    }
  }

  void answer(JsonRpcRequest request, CancelSignal* signal, std::string& output_buffer) {
    std::optional<JsonRpcResponse> response = handler_.handle(std::move(request), signal);
    if (response && !signal->cancelled()) {
      auto written = write_response(output_, *response, output_buffer);
      response.reset();
      if (written) {
        release_heap_after(*written);
      } else {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(written.error());
      }
    }
    response.reset();
    handler_.response_written();
  }

  const RequestHandler& handler_;
  NativeHandle output_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<JsonRpcRequest> pending_;
  std::optional<std::int32_t> client_id_;
  CancelSignal cancel_;
  bool cancelled_ = false;
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<ProxyError> failure_;
  std::thread worker_;
};

// While a request is in flight: whether `text` cancels it, which is then done.
bool cancels_call_in_flight(std::string_view text, ForwardedCall& call, bool verbose) {
  // Most lines are not read a second time.
  if (text.find("notifications/cancelled") == std::string_view::npos) return false;
  auto request = parse_request(text);
  if (!request) return false;
  const std::optional<std::int32_t> id = cancelled_request(*request);
  if (!id || !call.cancel(*id)) return false;
  if (verbose) {
    log_received(text);
    write_diagnostic("[DEBUG]", "Cancelled forwarded request " + std::to_string(*id));
  }
  return true;
}

}  // namespace

Result<void> serve_requests(LineReader& reader, NativeHandle output, const RequestHandler& handler,
                            const SetupCheck& setup_done) {
  std::string line;
  std::string output_buffer;
  bool set_up = !setup_done;
  ForwardedCall call(handler, output);
  for (;;) {
    auto more = reader.read_line(line);
    const bool utf8 = more && *more && reader.line_is_utf8();
    const std::string_view text = utf8 ? trim_white_space(without_line_ending(line)) : "";
    // Only a cancellation of the request in flight is taken before it is answered.
    if (utf8 && call.busy() && cancels_call_in_flight(text, call, handler.verbose())) continue;
    // A request in flight that waits for the user gives up: the client is gone.
    if (more && !*more) handler.input_ended();
    if (auto done = call.finish(); !done) return done;
    if (!more) return fail(read_failure(os_error_text(more.error())));
    if (!*more) return set_up ? Result<void>{} : setup_done();
    if (!utf8) return fail(read_failure("stream did not contain valid UTF-8"));
    if (text.empty()) continue;
    if (handler.verbose()) log_received(text);
    auto request = parse_request(text);
    if (!request) {
      write_diagnostic("[!]", "Failed to parse JSON-RPC request: " + request.error().to_string());
      continue;
    }
    if (!set_up && RequestHandler::forwards(request->method)) {
      if (auto done = setup_done(); !done) return done;
      set_up = true;
    }
    if (RequestHandler::forwards(request->method)) {
      call.start(std::move(*request));
      continue;
    }
    std::optional<JsonRpcResponse> response = handler.handle(std::move(*request));
    if (!response) continue;
    auto written = write_response(output, *response, output_buffer);
    response.reset();
    handler.response_written();
    if (!written) return fail(std::move(written.error()));
    release_heap_after(*written);
  }
}

Result<void> run_request_loop(ProxyContext& context, LineReader& reader) {
  const SetupCheck http_client_created = [&context]() -> Result<void> {
    if (!context.http_client) return {};
    if (auto client = context.http_client->get(); !client) return fail(std::move(client.error()));
    return {};
  };
  auto outcome =
      serve_requests(reader, standard_output(), make_request_handler(context), http_client_created);
  end_run(context.upstream);
  return outcome;
}

}  // namespace tarnwick
