/*
 * Drives exchange_in_era against a scripted peer, with no process or socket behind it. Each test
 * hands in an era and a list of answers, then checks the reply, the lines the peer was sent and
 * whether the era ended modern. Together they cover the one resend after a refusal, the cases that
 * must not send again, and the difference between an unknown and a modern era.
 */
#include "jsonrpc/era_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_writer.h"
#include "json/parsed_for_test.h"

namespace tarnwick {
namespace {

// Answers written as the writer writes them, keys in order, so they compare as they stand.
constexpr std::string_view kRefusal =
    R"({"error":{"code":-32022,"data":{"supported":["2026-07-28"]},"message":"x"},"id":1,"jsonrpc":"2.0"})";
constexpr std::string_view kDone = R"({"id":1,"jsonrpc":"2.0","result":{"content":[]}})";
// Differs from kLegacyEcho by the _meta member alone, so comparing both with the sent lines shows
// that a resend keeps the id, method and arguments.
constexpr std::string_view kModernEcho =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"_meta":{)"
    R"("io.modelcontextprotocol/clientCapabilities":{},)"
    R"("io.modelcontextprotocol/clientInfo":{"name":"tarnwick","version":"1.0.0"},)"
    R"("io.modelcontextprotocol/protocolVersion":"2026-07-28"},"name":"echo"}})";
constexpr std::string_view kLegacyEcho =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo"}})";

// A peer that answers the n-th request with the n-th of `answers` ("fail": a send failure),
// and keeps what it was sent.
struct ScriptedPeer {
  std::vector<std::string_view> answers;
  std::vector<std::string> sent = {};

  // Records the text first, so the first call leaves a size of 1 and picks answer 0. A send beyond
  // the script makes at() throw, which fails the test rather than passing unseen.
  Result<UpstreamReply> operator()(std::string text) {
    sent.push_back(std::move(text));
    const std::string_view answer = answers.at(sent.size() - 1);
    if (answer == "fail") return fail("Broken pipe");
    return UpstreamReply(parsed(answer));
  }
};

std::string outcome(const Result<UpstreamReply>& reply) {
  return reply ? to_json(reply->message) : "error: " + reply.error().message();
}

TEST(ExchangeInEra, OneResendAfterTheRefusalThenTheModernFormOnly) {
  UpstreamEra era;
  ScriptedPeer peer{{kRefusal, kDone, kDone}};
  auto send = [&](std::string text) { return peer(std::move(text)); };
  EXPECT_EQ(kDone, outcome(exchange_in_era(era, "tools/call", parsed(R"({"name":"echo"})"), send)));
  EXPECT_TRUE(era.is_modern());
  EXPECT_EQ(kDone, outcome(exchange_in_era(era, "tools/call", parsed(R"({"name":"echo"})"), send)));
  // Each is sent as a line.
  const std::string legacy = std::string(kLegacyEcho) + "\n";
  const std::string modern = std::string(kModernEcho) + "\n";
  // Two calls make three sends: the first call is refused and repeats itself with metadata, the
  // second finds the era already modern and skips the plain form.
  EXPECT_EQ((std::vector<std::string>{legacy, modern, modern}), peer.sent);
}

TEST(ExchangeInEra, WhatIsSentOnlyOnce) {
  struct Case {
    const char* name;
    std::vector<std::string_view> answers;
    std::string expected;
    std::size_t sends;
    // The era expected afterwards. It is true even where the resend fails, because the switch
    // happens before that send.
    bool modern;
  } cases[] = {
      {"a non-signal",
       {R"({"error":{"code":-32602,"message":"bad"}})"},
       R"({"error":{"code":-32602,"message":"bad"}})",
       1,
       false},
      {"a failed send", {"fail"}, "error: Broken pipe", 1, false},
      {"a failed re-send", {kRefusal, "fail"}, "error: Broken pipe", 2, true},
      {"a refused re-send", {kRefusal, kRefusal}, std::string(kRefusal), 2, true},
      {"input asked for",
       {kRefusal, R"({"result":{"resultType":"input_required","inputRequests":{"a":{}}}})"},
       "error: MCP server asked for client input, which is not relayed",
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpstreamEra era;
    ScriptedPeer peer{c.answers};
    auto send = [&](std::string text) { return peer(std::move(text)); };
    // Null params are enough here, since the rows compare the outcome and the number of sends, not
    // the text sent.
    EXPECT_EQ(c.expected, outcome(exchange_in_era(era, "tools/call", JsonValue(), send)));
    EXPECT_EQ(c.sends, peer.sent.size());
    EXPECT_EQ(c.modern, era.is_modern());
  }
}

TEST(ExchangeInEra, InputRequiredIsOnlyLookedForOnceModern) {
  UpstreamEra era;
  constexpr std::string_view kAsking = R"({"result":{"resultType":"input_required"}})";  // sorted
  ScriptedPeer peer{{kAsking}};
  auto send = [&](std::string text) { return peer(std::move(text)); };
  // This answer is no refusal, so the era stays unknown and the result passes through unchanged;
  // the same result after a switch fails in the table above.
  EXPECT_EQ(kAsking, outcome(exchange_in_era(era, "tools/list", JsonValue::make_object(), send)));
}

}  // namespace
}  // namespace tarnwick
