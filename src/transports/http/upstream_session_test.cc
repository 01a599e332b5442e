#include "transports/http/upstream_session.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// Classifies `body` with `status` as the transport does: the body read as a document first.
struct Classified {
  bool refusal;
  bool loss;
};

Classified classify(std::uint16_t status, std::string body,
                    std::string_view method = "tools/call") {
  const HttpReply reply{status, std::move(body)};
  const Result<JsonValue> document = decode_response_body(reply);
  return {is_session_refusal(reply, document, method), is_session_loss(reply, document)};
}

std::string error_body(int code, std::string_view message) {
  return R"({"jsonrpc":"2.0","id":null,"error":{"code":)" + std::to_string(code) +
         R"(,"message":")" + std::string(message) + R"("}})";
}

TEST(UpstreamSessionTest, RefusalsAndLosses) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    bool refusal;
    bool loss;
  };
  const std::string invalid_during_init =
      error_body(-32600, R"(method \"tools/call\" is invalid during session initialization)");
  const Case cases[] = {
      // The shapes stateful servers refuse with.
      {"SDK, no session", 400, error_body(-32000, "Bad Request: Server not initialized"), true,
       true},
      {"SDK, header required", 400,
       error_body(-32000, "Bad Request: Mcp-Session-Id header is required"), true, true},
      {"SDK example", 400, error_body(-32000, "Bad Request: No valid session ID provided"), true,
       true},
      {"404 session not found", 404, error_body(-32001, "Session not found"), true, true},
      {"422 plain text", 422, "missing SESSION id", true, false},
      {"400 plain text", 400, "Invalid or missing session ID", true, true},
      {"400 expect initialize", 400, "bad request: expect initialize request", true, true},
      {"event stream", 400, "event: message\ndata: " + error_body(-32000, "no session") + "\n\n",
       true, true},
      {"2xx invalid during initialization", 200, invalid_during_init, true, false},
      // No cue, or a status that never starts a handshake.
      {"400 without a cue", 400, error_body(-32600, "Invalid Request"), false, false},
      {"404 without a cue", 404, "not found", false, true},
      {"empty 404", 404, "", false, true},
      {"404 method not found", 404, error_body(-32601, "Method not found: session"), true, false},
      {"401", 401, error_body(-32000, "session expired, log in"), false, false},
      {"403", 403, "no session", false, false},
      {"500", 500, error_body(-32603, "session store down"), false, false},
      {"2xx other error", 200, error_body(-32000, "no session"), false, false},
      {"2xx other method", 200, invalid_during_init, false, false},
      {"2xx result", 200, R"({"result":{"session":1}})", false, false},
      // The 2026-07-28 revision's errors are not session cues.
      {"-32020", 400, error_body(-32020, "session header mismatch"), false, false},
      {"-32021 404", 404, error_body(-32021, "unsupported session"), false, false},
      {"-32022", 422, error_body(-32022, "session"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view method =
        std::string_view(c.name) == "2xx other method" ? "tools/list" : "tools/call";
    const Classified got = classify(c.status, c.body, method);
    EXPECT_EQ(c.refusal, got.refusal);
    EXPECT_EQ(c.loss, got.loss);
  }
}

TEST(UpstreamSessionTest, SessionFromInitializeAnswer) {
  const auto document = [](std::string_view text) {
    return decode_response_body(HttpReply{200, std::string(text)});
  };
  const Result<JsonValue> good = document(R"({"result":{"protocolVersion":"2025-06-18"}})");
  auto session = session_from_initialize(std::string("abc-123"), good);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ("2025-06-18", session->protocol_version);
  EXPECT_EQ(
      (std::array<std::string, 2>{"Mcp-Session-Id: abc-123", "MCP-Protocol-Version: 2025-06-18"}),
      session->headers);

  struct Case {
    std::optional<std::string> id;
    const char* body;
    const char* reason;
  };
  const Case cases[] = {
      {std::nullopt, R"({"result":{"protocolVersion":"1"}})",
       "the initialize answer has no session id"},
      {"", R"({"result":{"protocolVersion":"1"}})",
       "the initialize answer has a session id that is not valid"},
      {"a b", R"({"result":{"protocolVersion":"1"}})",
       "the initialize answer has a session id that is not valid"},
      {"a\r\nX-Injected: 1", R"({"result":{"protocolVersion":"1"}})",
       "the initialize answer has a session id that is not valid"},
      {std::string(1025, 'a'), R"({"result":{"protocolVersion":"1"}})",
       "the initialize answer has a session id that is not valid"},
      {"id", R"({"result":{}})", "the initialize answer is not a result with a protocol version"},
      {"id", R"({"result":{"protocolVersion":5}})",
       "the initialize answer is not a result with a protocol version"},
      {"id", R"({"error":{"code":-1,"message":"x"}})",
       "the initialize answer is not a result with a protocol version"},
      {"id", "not json", "the initialize answer is not a result with a protocol version"},
      {"id", R"({"result":{"protocolVersion":"1\r\nX: y"}})",
       "the initialize answer names a protocol version that is not valid"},
      {"id", R"({"result":{"protocolVersion":""}})",
       "the initialize answer names a protocol version that is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto failed = session_from_initialize(c.id, document(c.body));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(c.reason, failed.error());
  }
  EXPECT_TRUE(session_from_initialize(std::string(1024, '~'), good).has_value());
  EXPECT_TRUE(session_from_initialize(std::string("!"), good).has_value());
}

}  // namespace
}  // namespace tarnwick
