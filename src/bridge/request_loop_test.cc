/*
 * Tests the way from an upstream answer to a line on standard output: first the functions that
 * shape an answer into a response, then the dispatch of single requests, then the whole loop over
 * pipes. The dispatch tests put a recording forwarder behind a RequestHandler, so a case can check
 * both the response and what went upstream. The loop tests write their whole input into one pipe
 * and close it, run the loop on the test's own thread, and only then read the other pipe to its
 * end. That order needs no helper threads as long as the texts are short enough for a pipe's
 * buffer.
 */
#include "bridge/request_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/fd_io.h"
#include "base/standard_streams.h"
#include "base/test_pipe.h"
#include "bridge/initialize.h"

namespace tarnwick {
namespace {

JsonValue object(JsonValue::Object members) {
  return JsonValue::make_object(std::move(members));
}

JsonValue error_object(std::int64_t code, std::string message) {
  return object({{"code", JsonValue::integer(code)}, {"message", JsonValue(std::move(message))}});
}

JsonValue tools_result() {
  return object({{"tools", JsonValue(JsonValue::Array{})}});
}

// The id in here is 1, while the tests below ask for responses with other ids, so an id copied
// from the upstream answer instead of the caller's would show up.
JsonValue envelope(std::string key, JsonValue value) {
  return object({{"jsonrpc", JsonValue("2.0")},
                 {"id", JsonValue::integer(1)},
                 {std::move(key), std::move(value)}});
}

// In each case exactly one of `result` and `error` is expected. The error member is used only when
// it is an object with an integer code and a string message and there is no result member;
// otherwise the whole answer, envelope included, becomes the result.
TEST(UpstreamResponseTest, ResultErrorOrWholeAnswer) {
  // The expected error is this same value, so members beyond code and message have to survive.
  const JsonValue with_data = object({{"code", JsonValue::integer(-32000)},
                                      {"message", JsonValue("denied")},
                                      {"data", object({{"why", JsonValue("x")}})}});
  // This and the next two values each break one condition for an error object: the code is not an
  // integer, the code is a string, the message is absent.
  const JsonValue fractional_code =
      object({{"code", JsonValue::floating(1.5)}, {"message", JsonValue("m")}});
  const JsonValue string_code = object({{"code", JsonValue("1")}, {"message", JsonValue("m")}});
  const JsonValue no_message = object({{"code", JsonValue::integer(1)}});
  // 18446744073709551615 is the largest unsigned 64-bit value, beyond the signed range. It still
  // counts as an integer code and must come through unchanged, and the empty message still counts
  // as a string.
  const JsonValue huge_code = object(
      {{"code", JsonValue::unsigned_integer(18446744073709551615ULL)}, {"message", JsonValue("")}});
  struct Case {
    const char* name;
    JsonValue answer;
    std::optional<JsonValue> result;
    std::optional<JsonValue> error;
  };
  const Case cases[] = {
      {"result member", envelope("result", tools_result()), tools_result(), {}},
      {"no result member", tools_result(), tools_result(), {}},
      {"null result", object({{"result", nullptr}}), JsonValue(nullptr), {}},
      {"string result", object({{"result", JsonValue("x")}}), JsonValue("x"), {}},
      {"error object",
       envelope("error", error_object(-32603, "bad")),
       {},
       error_object(-32603, "bad")},
      {"error with data", envelope("error", with_data), {}, with_data},
      {"error with unsigned code", envelope("error", huge_code), {}, huge_code},
      {"result beats error",
       object({{"result", JsonValue::integer(5)}, {"error", error_object(1, "m")}}),
       JsonValue::integer(5),
       {}},
      {"fractional code",
       envelope("error", fractional_code),
       envelope("error", fractional_code),
       {}},
      {"string code", envelope("error", string_code), envelope("error", string_code), {}},
      {"no message", envelope("error", no_message), envelope("error", no_message), {}},
      {"error not an object",
       envelope("error", JsonValue("bad")),
       envelope("error", JsonValue("bad")),
       {}},
      {"array answer",
       JsonValue(JsonValue::Array{JsonValue::integer(1)}),
       JsonValue(JsonValue::Array{JsonValue::integer(1)}),
       {}},
      {"string answer", JsonValue("result"), JsonValue("result"), {}},
      {"null answer", JsonValue(nullptr), JsonValue(nullptr), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonRpcResponse response = upstream_response(9, c.answer);
    EXPECT_EQ(response.jsonrpc, "2.0");
    EXPECT_EQ(response.id, 9);
    // An empty optional equals only another empty one, so a missing result and a result of JSON
    // null are told apart here.
    EXPECT_EQ(response.result, c.result);
    EXPECT_EQ(response.error, c.error);
  }
}

// Unlike upstream_response, this function does not look for an error member: an envelope holding
// an error comes back whole.
TEST(UpstreamResultTest, TakesTheResultMemberOrTheWholeValue) {
  EXPECT_EQ(upstream_result(envelope("result", tools_result())), tools_result());
  EXPECT_EQ(upstream_result(envelope("error", error_object(1, "m"))),
            envelope("error", error_object(1, "m")));
  EXPECT_EQ(upstream_result(JsonValue::integer(3)), JsonValue::integer(3));
}

// A forwarder that records what reached it and answers with a fixed outcome.
struct FakeUpstream {
  // Returned by copy on each call, so one outcome serves several requests.
  Result<JsonValue> outcome = JsonValue(nullptr);
  // Has no lock. The tests look at it only after handle() has returned.
  std::vector<std::pair<std::string, JsonValue>> calls;

  // The lambda keeps a pointer to this object, which therefore has to stay in place for as long as
  // a handler holds the forwarder. It reads `outcome` when called, not when made, and ignores the
  // cancel signal.
  Forwarder forwarder() {
    return [this](std::string_view method, JsonValue params, CancelSignal*) {
      calls.emplace_back(std::string(method), std::move(params));
      return outcome;
    };
  }
};

// Leaving out `params` means the member is absent, which differs from passing a JSON null.
JsonRpcRequest request(std::optional<std::int32_t> id, std::string method,
                       std::optional<JsonValue> params = std::nullopt) {
  return JsonRpcRequest{"2.0", id, std::move(method), std::move(params)};
}

// Compares member by member so that a failure names the one that differs. The last member, which
// the dispatch table leaves empty, is not compared.
void expect_same(const JsonRpcResponse& actual, const JsonRpcResponse& expected) {
  EXPECT_EQ(actual.jsonrpc, expected.jsonrpc);
  EXPECT_EQ(actual.id, expected.id);
  EXPECT_EQ(actual.result, expected.result);
  EXPECT_EQ(actual.error, expected.error);
}

// A request is either answered on the spot, forwarded, or dropped without a response. A missing id
// alone does not silence an answer: "prompts/list" without one still gets an error. Silence needs
// the "notifications/" prefix and no id, except for "notifications/initialized", which is silent
// even with id 3.
TEST(RequestHandlerTest, DispatchTable) {
  struct Case {
    const char* name;
    JsonRpcRequest request;
    // Empty means that the forwarder must not be called at all. Otherwise it holds the exact
    // method and params: tools/list goes up with an empty object whatever the client sent, and
    // tools/call without params goes up with a JSON null.
    std::optional<std::pair<std::string, JsonValue>> forwarded;
    std::optional<JsonRpcResponse> response;
  };
  auto ok = [](std::optional<std::int32_t> id, JsonValue result) {
    return JsonRpcResponse{"2.0", id, std::move(result), std::nullopt, {}};
  };
  auto err = [](std::optional<std::int32_t> id, JsonValue error) {
    return JsonRpcResponse{"2.0", id, std::nullopt, std::move(error), {}};
  };
  // The fake answers with a full envelope of id 1, yet the cases expect only the inner result
  // under the request's own id, which shows that the handler unwraps it.
  const JsonValue answer = envelope("result", tools_result());
  const JsonValue call_params = object({{"name", JsonValue("echo")}});
  const Case cases[] = {
      {"initialize", request(1, "initialize", object({{"protocolVersion", JsonValue("x")}})),
       std::nullopt, ok(1, initialize_result())},
      {"initialize without id", request(std::nullopt, "initialize"), std::nullopt,
       ok(std::nullopt, initialize_result())},
      {"initialized notification", request(std::nullopt, "notifications/initialized"), std::nullopt,
       std::nullopt},
      {"initialized notification with id", request(3, "notifications/initialized"), std::nullopt,
       std::nullopt},
      {"tools/list ignores params",
       request(2, "tools/list", object({{"cursor", JsonValue("abc")}})),
       std::pair{std::string("tools/list"), object({})}, ok(2, tools_result())},
      {"tools/call with params", request(4, "tools/call", call_params),
       std::pair{std::string("tools/call"), call_params}, ok(4, tools_result())},
      {"tools/call without params", request(5, "tools/call"),
       std::pair{std::string("tools/call"), JsonValue(nullptr)}, ok(5, tools_result())},
      {"unknown method", request(7, "prompts/list"), std::nullopt,
       err(7, error_object(-32601, "Method not found: prompts/list"))},
      {"letter case matters", request(8, "Initialize"), std::nullopt,
       err(8, error_object(-32601, "Method not found: Initialize"))},
      {"other notification", request(std::nullopt, "notifications/cancelled"), std::nullopt,
       std::nullopt},
      {"notification name with an id", request(9, "notifications/cancelled"), std::nullopt,
       err(9, error_object(-32601, "Method not found: notifications/cancelled"))},
      {"id 0 is an id", request(0, "notifications/progress"), std::nullopt,
       err(0, error_object(-32601, "Method not found: notifications/progress"))},
      {"only the notifications/ prefix", request(std::nullopt, "notificationsX/y"), std::nullopt,
       err(std::nullopt, error_object(-32601, "Method not found: notificationsX/y"))},
      {"prefix without slash", request(std::nullopt, "notifications"), std::nullopt,
       err(std::nullopt, error_object(-32601, "Method not found: notifications"))},
      {"request without id", request(std::nullopt, "prompts/list"), std::nullopt,
       err(std::nullopt, error_object(-32601, "Method not found: prompts/list"))},
      {"ping", request(6, "ping"), std::nullopt, ok(6, object({}))},
      {"ping without id", request(std::nullopt, "ping"), std::nullopt,
       ok(std::nullopt, object({}))},
      {"logging level", request(10, "logging/setLevel", object({{"level", JsonValue("debug")}})),
       std::nullopt, ok(10, object({}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so that the call count below starts at zero.
    FakeUpstream upstream;
    upstream.outcome = answer;
    RequestHandler handler(false, "STDIO command", upstream.forwarder());
    std::optional<JsonRpcResponse> response = handler.handle(c.request);
    // Has to stop the test on a mismatch, because the next line reads the expected response
    // without checking that there is one.
    ASSERT_EQ(response.has_value(), c.response.has_value());
    if (response) expect_same(*response, *c.response);
    if (c.forwarded) {
      // Fatal as well, since the next line indexes the first call.
      ASSERT_EQ(upstream.calls.size(), 1u);
      EXPECT_EQ(upstream.calls[0], *c.forwarded);
    } else {
      EXPECT_TRUE(upstream.calls.empty());
    }
  }
}

// Only the outer text of the wrapped error reaches the client; the cause, "connection refused",
// must not appear in the message. The error takes the code -32603 and keeps the id of the request.
TEST(RequestHandlerTest, ForwardingFailureBecomesInternalError) {
  FakeUpstream upstream;
  upstream.outcome = fail(
      ProxyError::wrap("Failed to send request to MCP server", ProxyError("connection refused")));
  RequestHandler handler(false, "http://127.0.0.1:1", upstream.forwarder());
  for (const char* method : {"tools/list", "tools/call"}) {
    SCOPED_TRACE(method);
    auto response = handler.handle(request(11, method));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->id, 11);
    EXPECT_FALSE(response->result.has_value());
    EXPECT_EQ(response->error,
              error_object(-32603, "Internal error: Failed to send request to MCP server"));
  }
}

// Standard input and output of the loop as pipes.
class ServeRequestsTest : public testing::Test {
 protected:
  void SetUp() override {
    prepare_standard_streams();  // a write to a closed pipe fails instead of a signal
    input_ = make_test_pipe();
    output_ = make_test_pipe();
    ASSERT_NE(input_.read, kNoHandle);
    ASSERT_NE(output_.read, kNoHandle);
  }
  // Closes whatever a test has left open. The ends closed earlier were set to kNoHandle by
  // close_end, so no handle is closed twice, which could hit an unrelated one that had been given
  // the same number.
  void TearDown() override {
    for (NativeHandle handle : {input_.read, input_.write, output_.read, output_.write}) {
      if (handle != kNoHandle) close_handle(handle);
    }
  }
  static void close_end(NativeHandle& handle) {
    close_handle(handle);
    handle = kNoHandle;
  }
  // Closing the write end is what gives the loop its end of input; without it the loop would wait
  // for more. It can therefore be called once per test, with all the input at hand.
  void feed(std::string_view bytes) {
    ASSERT_TRUE(write_all(input_.write, bytes).has_value());
    close_end(input_.write);
  }
  // To be called after the loop has returned. The test's own write end is closed first, because a
  // pipe reports its end only when no writer is left, and the read below would otherwise block. A
  // failed read ends the text just as the end of the pipe does.
  std::string output() {
    close_end(output_.write);
    std::string text;
    char buffer[4096];
    for (;;) {
      auto n = read_some(output_.read, buffer, sizeof buffer);
      if (!n || *n == 0) break;
      text.append(buffer, *n);
    }
    return text;
  }
  Result<void> serve() {
    LineReader reader(input_.read);
    return serve_requests(reader, output_.write, handler_);
  }

  TestPipe input_;
  TestPipe output_;
  FakeUpstream upstream_;
  // Has to be declared after upstream_, whose address its forwarder holds: members are destroyed
  // in reverse order, so the handler goes first.
  RequestHandler handler_{false, "STDIO command", upstream_.forwarder()};
};

// Blank covers Unicode white space too: the last two lines are an ideographic space (U+3000) and a
// no-break space (U+00A0). The final line has no line break and must be skipped as well.
TEST_F(ServeRequestsTest, BlankLinesGiveNothing) {
  feed(" \r\n\n\t\r\n\xE3\x80\x80\n\xC2\xA0");
  EXPECT_TRUE(serve().has_value());
  EXPECT_EQ(output(), "");
}

// The byte 0xFF cannot occur in UTF-8. The blank line before it is passed over, then the loop ends
// with an error instead of writing a response.
TEST_F(ServeRequestsTest, InvalidUtf8EndsTheLoop) {
  feed("   \n\xFF\n");
  auto outcome = serve();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), ProxyError("Failed to read line from stdin")
                                 .with_cause("stream did not contain valid UTF-8"));
  EXPECT_EQ(output(), "");
}

// The three lines end in CRLF, in LF and in nothing, and the last has spaces around it. The
// notification leaves no empty line in the output. The version "1.0" is not refused, the response
// says "2.0" regardless, and a missing id is written as null.
TEST_F(ServeRequestsTest, AnswersEachRequestOnItsOwnLine) {
  feed(
      "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\r\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "  {\"jsonrpc\":\"1.0\",\"method\":\"x\"}  ");
  EXPECT_TRUE(serve().has_value());
  EXPECT_EQ(output(),
            "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32601,\"message\":\"Method not "
            "found: x\"}}\n");
}

// A forwarded request runs while the loop reads on: a cancellation of it ends it without an
// answer (the forwarder sees the signal), any other line waits for its answer, and the end of
// input comes after the last answer.
TEST_F(ServeRequestsTest, ACancelledRequestGetsNoAnswer) {
  // Its size at the time of a call is also that call's answer. "slow" is recorded first and so
  // takes the number 1, which is why "fast" is answered with 2 and "last" with 3.
  std::vector<std::string> seen;
  RequestHandler handler(
      false, "STDIO command",
      [&seen](std::string_view, JsonValue params, CancelSignal* cancel) -> Result<UpstreamReply> {
        const std::string name(params.find("name")->as_string());
        seen.push_back(name);
        // Only the second input line can end this wait, so the test would hang if the loop did not
        // read on while the request runs.
        if (name == "slow") {
          while (!cancel->cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return fail("cancelled");
        }
        return JsonValue::integer(static_cast<std::int64_t>(seen.size()));
      });
  feed(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"slow\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":1}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"fast\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":7}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"last\"}}\n");
  LineReader reader(input_.read);
  EXPECT_TRUE(serve_requests(reader, output_.write, handler).has_value());
  // The cancellation of a request not in flight changes nothing.
  EXPECT_EQ(output(),
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":2}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":3}\n");
  EXPECT_EQ((std::vector<std::string>{"slow", "fast", "last"}), seen);
}

// The end of input is told to the handler while the request in flight still runs: one that
// then gives up (a sign-in no one will finish) is cancelled, gets no answer, and the loop ends.
TEST_F(ServeRequestsTest, TheEndOfInputReachesTheRequestInFlight) {
  // Atomic because two threads use it: the forwarder waits on it while the end-of-input callback,
  // the handler's last argument, sets it.
  std::atomic<bool> ended = false;
  RequestHandler handler(
      false, "http://127.0.0.1:1",
      [&ended](std::string_view, JsonValue, CancelSignal* cancel) -> Result<UpstreamReply> {
        while (!ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The signal makes the difference here: a failure without it would be answered as an
        // internal error, as ForwardingFailureBecomesInternalError shows.
        cancel->cancel();
        return fail("gave up");
      },
      {}, [&ended] { ended.store(true); });
  // Also closes the pipe, so the end of input follows directly after this request.
  feed("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n");
  LineReader reader(input_.read);
  EXPECT_TRUE(serve_requests(reader, output_.write, handler).has_value());
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(output(), "");
}

TEST_F(ServeRequestsTest, FailedWriteEndsTheLoop) {
  feed("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n");
  // Closed before the loop starts, so that the first response already fails to be written.
  // "initialize" is answered without the upstream, which leaves the write as the only step that
  // can fail.
  close_end(output_.read);
  auto outcome = serve();
  ASSERT_FALSE(outcome.has_value());
  // The cause is the system's text for a write to a pipe nobody reads ("Broken pipe").
  const TestPipe unread = make_test_pipe();
  close_handle(unread.read);
  // Repeats the failure on a second pipe to get the expected cause from the running system, since
  // its wording differs between platforms.
  const auto refused = write_all(unread.write, "x");
  close_handle(unread.write);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(outcome.error(), ProxyError("Failed to write response to stdout")
                                 .with_cause(write_error_text(refused.error())));
}

}  // namespace
}  // namespace tarnwick
