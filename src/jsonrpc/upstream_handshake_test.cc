#include "jsonrpc/upstream_handshake.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/test_pipe.h"

namespace tarnwick {
namespace {

// The server's side of a handshake: what it answers, fed from a thread and then closed.
class Answers {
 public:
  explicit Answers(std::string data) : pipe_(make_test_pipe()) {
    writer_ = std::thread([handle = pipe_.write, data = std::move(data)] {
      (void)write_all(handle, data);
      close_handle(handle);
    });
  }
  ~Answers() {
    writer_.join();
    close_handle(pipe_.read);
  }
  NativeHandle fd() const { return pipe_.read; }

 private:
  TestPipe pipe_;
  std::thread writer_;
};

class SentLines final : public ServerChannel {
 public:
  Result<void> send_line(std::string_view line) override {
    if (broken) return fail("Broken pipe");
    lines.emplace_back(line);
    return {};
  }
  std::vector<std::string> lines;
  bool broken = false;
};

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
  const Case cases[] = {
      {"a result", "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":\"x\"}}\n",
       HandshakeOutcome::Ready, {kInitializeLine, kInitializedLine}},
      {"a banner, a ping and a log before the result",
       "server 1.0 starting\n{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\"}\n\n"
       "{\"id\":1,\"result\":{}}\n",
       HandshakeOutcome::Ready, {kInitializeLine, ping_answer, kInitializedLine}},
      {"an error", "{\"id\":1,\"error\":{\"code\":-32601,\"message\":\"no\"}}\n",
       HandshakeOutcome::Refused, {kInitializeLine}},
      {"a malformed line", "{\"id\":1,\n", HandshakeOutcome::Refused, {kInitializeLine}},
      {"neither result nor error", "{\"id\":1}\n", HandshakeOutcome::Refused, {kInitializeLine}},
      {"the modern refusal",
       "{\"id\":1,\"error\":{\"code\":-32022,\"data\":{\"supported\":[\"2026-07-28\"]}}}\n",
       HandshakeOutcome::ModernOnly, {kInitializeLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers server(c.answers);
    LineReader reader(server.fd());
    UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
    SentLines sent;
    auto outcome = offer_handshake(sent, reader, replies, {false, &sent});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(c.outcome, *outcome);
    EXPECT_EQ(c.sent, sent.lines);
  }
}

TEST(OfferHandshake, FailsAsTheRequestWouldWhenTheServerIsGone) {
  {
    Answers server("log line\n");
    LineReader reader(server.fd());
    UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
    SentLines sent;
    auto outcome = offer_handshake(sent, reader, replies, {false, &sent});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ("Failed to parse JSON response: ", outcome.error().message());
  }
  {
    Answers server("");
    LineReader reader(server.fd());
    UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
    SentLines sent;
    sent.broken = true;
    auto outcome = offer_handshake(sent, reader, replies, {false, &sent});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ("Broken pipe", outcome.error().message());
  }
}

}  // namespace
}  // namespace tarnwick
