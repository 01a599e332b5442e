/*
 * Tests the era detection and the request metadata together, mostly by feeding JSON literals
 * through the parser. The signal and client-input tests check yes-or-no answers, and the era test
 * follows one object through its switch and a move. The metadata tests compare serialized text
 * byte for byte, so they also pin the member order and the absence of spaces.
 */
#include "jsonrpc/protocol_era.h"

#include <gtest/gtest.h>

#include <string_view>

#include "json/json_writer.h"
#include "json/parsed_for_test.h"
#include "jsonrpc/modern_request.h"

namespace tarnwick {
namespace {

// The two codes are treated differently: -32020 is a signal even with "supported" listing only
// 2025-06-18, while the same data turns -32022 into a plain error. An empty "supported" array also
// gives false, as no element matches.
TEST(ModernEraSignal, OnlyTheRefusalsForWantOfMetadata) {
  struct Case {
    std::string_view answer;
    bool signal;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32022,"message":"Unsupported protocol version: the request did not name a protocol version","data":{"supported":["2026-07-28"]}}})",
       true},
      {R"({"error":{"code":-32022,"message":"x"}})", true},
      {R"({"error":{"code":-32022,"message":"x","data":{}}})", true},
      {R"({"error":{"code":-32022,"message":"x","data":{"supported":["2025-11-25","2026-07-28"]}}})",
       true},
      {R"({"error":{"code":-32020,"message":"Bad Request: header mismatch"}})", true},
      {R"({"error":{"code":-32020,"message":"x","data":{"supported":["2025-06-18"]}}})", true},
      // Refusals that leave the modern revision out, and other errors.
      {R"({"error":{"code":-32022,"message":"x","data":{"supported":["2025-06-18"]}}})", false},
      {R"({"error":{"code":-32022,"message":"x","data":{"supported":[]}}})", false},
      {R"({"error":{"code":-32022,"message":"x","data":{"supported":"2026-07-28"}}})", false},
      {R"({"error":{"code":-32022,"message":"x","data":"2026-07-28"}})", false},
      {R"({"error":{"code":-32022,"message":"x","data":null}})", false},
      {R"({"error":{"code":-32021,"message":"x"}})", false},
      {R"({"error":{"code":-32602,"message":"Invalid request parameters"}})", false},
      {R"({"error":{"code":-32601,"message":"Method not found"}})", false},
      {R"({"error":{"code":"-32022","message":"x"}})", false},
      {R"({"error":{"code":-32022.0,"message":"x"}})", false},
      {R"({"result":{},"error":{"code":-32022,"message":"x"}})", false},
      {R"({"result":{"code":-32022}})", false},
      {R"({"error":-32022})", false},
      {R"([{"error":{"code":-32022}}])", false},
      {R"(null)", false},
  };
  for (const Case& c : cases) {
    // The cases share one expectation, so the trace is what tells which answer failed.
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(c.signal, is_modern_era_signal(parsed(c.answer)));
  }
}

TEST(UpstreamEra, SwitchesOnceAndStays) {
  // Verbose is off by default, so the switch below writes nothing to standard error.
  UpstreamEra era;
  EXPECT_FALSE(era.is_modern());
  era.switch_to_modern();
  EXPECT_TRUE(era.is_modern());
  // The second switch finds the flag already set and must leave it so.
  era.switch_to_modern();
  EXPECT_TRUE(era.is_modern());
  // An atomic cannot be moved itself; the constructor loads the flag from `era` and starts the new
  // object with it.
  UpstreamEra moved(std::move(era));
  EXPECT_TRUE(moved.is_modern());
}

TEST(ClientInput, OnlyAnInputRequiredResult) {
  EXPECT_TRUE(
      asks_for_client_input(parsed(R"({"resultType":"input_required","inputRequests":{}})")));
  EXPECT_FALSE(asks_for_client_input(parsed(R"({"resultType":"complete","content":[]})")));
  EXPECT_FALSE(asks_for_client_input(parsed(R"({"content":[]})")));
  // The type must be a string itself; an array holding the right word does not count.
  EXPECT_FALSE(asks_for_client_input(parsed(R"({"resultType":["input_required"]})")));
  EXPECT_FALSE(asks_for_client_input(parsed(R"("input_required")")));
  // From here on the argument is raw text, which takes the overload that searches before it
  // parses.
  EXPECT_TRUE(asks_for_client_input(R"({"inputRequests":{},"resultType":"input_required"})"));
  // Passes the quick search, as the words occur in the content, and is turned down only after
  // parsing, for want of "resultType".
  EXPECT_FALSE(asks_for_client_input(R"({"content":[{"type":"text","text":"input_required"}]})"));
  // Ends at the quick search, without being parsed.
  EXPECT_FALSE(asks_for_client_input(R"({"content":[]})"));
}

// A bare member without outer braces, so that the tests can set it between other members. Its keys
// stand in sorted order, as the serialized text has them.
constexpr std::string_view kMeta =
    R"("_meta":{"io.modelcontextprotocol/clientCapabilities":{},)"
    R"("io.modelcontextprotocol/clientInfo":{"name":"tarnwick","version":"1.0.0"},)"
    R"("io.modelcontextprotocol/protocolVersion":"2026-07-28"})";

// The input names "name" before "arguments", yet the output is sorted: "_meta" comes first because
// the underscore precedes lowercase letters in ASCII, then "arguments", then "name".
TEST(RequestMetadata, ExactBytesOfAToolCall) {
  JsonRpcRequest request =
      make_upstream_request("tools/call", parsed(R"({"name":"echo","arguments":{"text":"hi"}})"));
  add_request_metadata(request);
  EXPECT_EQ(std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)") +
                std::string(kMeta) + R"(,"arguments":{"text":"hi"},"name":"echo"}})",
            serialize_request(request));
}

// Params that are no object lose their content, whereas a bad `_meta` is replaced alone and "name"
// stays. In the last case "progressToken" and "a/b" survive, the version goes from 2025-06-18 to
// 2026-07-28, and the client info is replaced whole, not merged.
TEST(RequestMetadata, ParamsOfEveryShape) {
  const std::string meta(kMeta);
  struct Case {
    std::string_view params;
    std::string expected;
  } cases[] = {
      {"{}", "{" + meta + "}"},
      {"null", "{" + meta + "}"},
      {"[1,2]", "{" + meta + "}"},
      {R"("text")", "{" + meta + "}"},
      {R"({"_meta":null,"name":"a"})", "{" + meta + R"(,"name":"a"})"},
      {R"({"_meta":[1],"name":"a"})", "{" + meta + R"(,"name":"a"})"},
      // The client's own metadata stays; only our three keys are overwritten.
      {R"({"_meta":{"progressToken":7,"io.modelcontextprotocol/protocolVersion":"2025-06-18",)"
       R"("io.modelcontextprotocol/clientInfo":{"name":"other"},"a/b":{"c":1}},"name":"a"})",
       R"({"_meta":{"a/b":{"c":1},"io.modelcontextprotocol/clientCapabilities":{},)"
       R"("io.modelcontextprotocol/clientInfo":{"name":"tarnwick","version":"1.0.0"},)"
       R"("io.modelcontextprotocol/protocolVersion":"2026-07-28","progressToken":7},"name":"a"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Each case gets its own value, since the call edits it in place.
    JsonValue params = parsed(c.params);
    add_request_metadata(params);
    EXPECT_EQ(c.expected, to_json(params));
  }
}

// Builds the request by hand to leave params empty; the request overload has to fill the optional
// before it dereferences it.
TEST(RequestMetadata, AbsentParamsBecomeAnObject) {
  JsonRpcRequest request{"2.0", 1, "tools/call", std::nullopt};
  add_request_metadata(request);
  EXPECT_EQ(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)" + std::string(kMeta) + "}}",
      serialize_request(request));
}

}  // namespace
}  // namespace tarnwick
