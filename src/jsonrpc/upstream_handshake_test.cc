/*
 * Plays the server's side of offer_handshake: FedStream supplies the scripted answers and
 * SentLines records what is written back. One table checks the outcome together with the exact
 * lines sent, and a second test covers the two ways the handshake itself fails.
 */
#include "jsonrpc/upstream_handshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsonrpc/server_side_for_test.h"

namespace tarnwick {
namespace {

const std::string kInitializeLine = std::string(kInitializeRequest) + "\n";
const std::string kInitializedLine = std::string(kInitializedNotification) + "\n";

TEST(OfferHandshake, OutcomeAndLinesSentByWhatTheServerAnswers) {
  struct Case {
    const char* name;
    std::string answers;
    HandshakeOutcome outcome;
    std::vector<std::string> sent;
  };
  const std::string ping_answer = "{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n";
  // In the banner case the first line and the blank one are skipped, and the ping is answered
  // before the result is read, so its answer lies between the two handshake lines. The malformed
  // line begins with "{", so it is taken as the reply and fails to parse; as it is not the end of
  // input, that counts as a refusal.
  const Case cases[] = {
      {"a result",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":\"x\"}}\n",
       HandshakeOutcome::Ready,
       {kInitializeLine, kInitializedLine}},
      {"a banner, a ping and a log before the result",
       "server 1.0 starting\n{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\"}\n\n"
       "{\"id\":1,\"result\":{}}\n",
       HandshakeOutcome::Ready,
       {kInitializeLine, ping_answer, kInitializedLine}},
      {"an error",
       "{\"id\":1,\"error\":{\"code\":-32601,\"message\":\"no\"}}\n",
       HandshakeOutcome::Refused,
       {kInitializeLine}},
      {"a malformed line", "{\"id\":1,\n", HandshakeOutcome::Refused, {kInitializeLine}},
      {"neither result nor error", "{\"id\":1}\n", HandshakeOutcome::Refused, {kInitializeLine}},
      {"the modern refusal",
       "{\"id\":1,\"error\":{\"code\":-32022,\"data\":{\"supported\":[\"2026-07-28\"]}}}\n",
       HandshakeOutcome::ModernOnly,
       {kInitializeLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FedStream server(c.answers);
    LineReader reader(server.fd());
    UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
    SentLines sent;
    // The same channel serves the handshake and the ping answers, so `sent` holds both in order.
    auto outcome = offer_handshake(sent, reader, replies, {false, &sent});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(c.outcome, *outcome);
    EXPECT_EQ(c.sent, sent.lines);
  }
}

TEST(OfferHandshake, FailsAsTheRequestWouldWhenTheServerIsGone) {
  {
    // The log line is skipped; the end of input then gives an empty line, which counts as the
    // reply and fails to parse.
    FedStream server("log line\n");
    LineReader reader(server.fd());
    UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
    SentLines sent;
    auto outcome = offer_handshake(sent, reader, replies, {false, &sent});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ("Failed to parse JSON response: ", outcome.error().message());
  }
  {
    FedStream server("");
    LineReader reader(server.fd());
    UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
    SentLines sent;
    // The first send fails, so offer_handshake returns before it reads anything.
    sent.broken = true;
    auto outcome = offer_handshake(sent, reader, replies, {false, &sent});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ("Broken pipe", outcome.error().message());
  }
}

}  // namespace
}  // namespace tarnwick
