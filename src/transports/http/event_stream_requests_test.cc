/*
 * Feeds event-stream bodies to the watcher as growing prefixes and checks the answers sent, the
 * text passed on and the number of starts. One recorder serves as both next watcher and channel,
 * so a single object holds all the results.
 */
#include "transports/http/event_stream_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Keeps what reaches the next watcher, and the lines sent back to the server.
class Recorder final : public TextProgress, public ServerChannel {
 public:
  void text_started() override { ++starts; }
  // Replaces rather than appends, because each call carries the body from its first byte.
  void text_grew(std::string_view text_so_far) override { seen = text_so_far; }
  Result<void> send_line(std::string_view line) override {
    sent.emplace_back(line);
    return {};
  }
  int starts = 0;
  std::string seen;
  std::vector<std::string> sent;
};

// `body` fed in pieces of `piece` bytes, as it may arrive.
Recorder watch(std::string_view body, std::size_t piece) {
  Recorder recorder;
  EventStreamRequests requests(recorder, recorder, false);
  requests.text_started();
  // The bound lets the last step overshoot and be clipped: 10 bytes in pieces of 7 give prefixes
  // of 7 and 10. A piece of 0 would never end the loop for a non-empty body.
  for (std::size_t size = piece; size < body.size() + piece; size += piece) {
    requests.text_grew(body.substr(0, std::min(size, body.size())));
  }
  return recorder;
}

TEST(EventStreamRequests, AnswersEachRequestInAnEventOnceItsEventEnds) {
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":\"p\",\"result\":{}}\n";
  const std::string roots =
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"error\":{\"code\":-32601,"
      "\"message\":\"Method not found: roots/list\"}}\n";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> sent;
  };
  // The reply in the first case contains "method" inside its result, so it passes the text search
  // and must be rejected after parsing. The ping in the third case lacks its blank line, and the
  // last body has no data field.
  const Case cases[] = {
      {"a ping, then the reply",
       "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":\"p\",\"method\":\"ping\"}\n\n"
       "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"method\":1}}\n\n",
       {ping}},
      {"CR LF line ends, data over two lines, no space after the colon",
       "data:{\"jsonrpc\":\"2.0\",\"id\":2,\r\ndata:\"method\":\"roots/list\"}\r\n\r\n",
       {roots}},
      {"a notification and an event not yet ended",
       "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\n"
       "data: {\"jsonrpc\":\"2.0\",\"id\":\"p\",\"method\":\"ping\"}\n",
       {}},
      {"a JSON body", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\n", {}},
  };
  for (const Case& c : cases) {
    // Single bytes split CR from LF and cut through field names; the full size delivers every
    // event in one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.body.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Recorder recorder = watch(c.body, piece);
      EXPECT_EQ(c.sent, recorder.sent);
      EXPECT_EQ(c.body, recorder.seen);
      EXPECT_EQ(1, recorder.starts);
    }
  }
}

}  // namespace
}  // namespace tarnwick
