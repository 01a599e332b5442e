#include "jsonrpc/upstream_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_writer.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "jsonrpc/server_side_for_test.h"

namespace tarnwick {
namespace {

TEST(ParseReplyLine, GivesOneValueOrTheMessageWithTheReaderError) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})",
       R"(value: {"id":1,"jsonrpc":"2.0","result":{"tools":[]}})"},
      {"null", "value: null"},
      {"42", "value: 42"},
      {"", "error: Failed to parse JSON response:  | EOF while parsing a value at line 1 column 0"},
      {R"({"a":1} x)",
       R"(error: Failed to parse JSON response: {"a":1} x | trailing characters at line 1 column 9)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, describe(parse_reply_line(c.text)));
  }
}

std::vector<std::string> read_replies(std::string data, std::size_t count) {
  FedStream stream(std::move(data));
  LineReader reader(stream.fd());
  UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
  std::vector<std::string> outcomes;
  for (std::size_t i = 0; i < count; ++i) {
    outcomes.push_back(describe(replies.read_line_reply(reader)));
    replies.release();
  }
  return outcomes;
}

TEST(UpstreamReplyReader, SkipsServerMessagesAndKeepsLaterLinesForTheNextReply) {
  using V = std::vector<std::string>;
  const std::string eof =
      "error: Failed to parse JSON response:  | "
      "EOF while parsing a value at line 1 column 0";
  struct Case {
    const char* name;
    std::string stream;
    V expected;
  };
  const Case cases[] = {
      {"two lines: the second is the next reply",
       "{\"id\":1,\"result\":1}\n{\"id\":1,\"result\":2}\n",
       {R"(value: {"id":1,"result":1})", R"(value: {"id":1,"result":2})", eof}},
      {"notification and server request before the reply",
       "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n"
       "{\"id\":7,\"method\":\"sampling/createMessage\",\"params\":{}}\n"
       "{\"id\":1,\"result\":{}}\n",
       {R"(value: {"id":1,"result":{}})", eof}},
      {"invalid UTF-8 is consumed and the next line read after it",
       "{\"a\":\"\xff\"}\n{\"id\":1}\n",
       {"error: stream did not contain valid UTF-8", R"(value: {"id":1})"}},
      {"a malformed line is the reply even when it mentions method",
       "{\"method\":\n{\"id\":1}\n",
       {"error: Failed to parse JSON response: {\"method\": | "
        "EOF while parsing a value at line 1 column 10",
        R"(value: {"id":1})"}},
      {"white space and CR trimmed",
       " \t{\"id\":1}\r\n\u3000{\"id\":2} \r\n",
       {R"(value: {"id":1})", R"(value: {"id":2})", eof}},
      {"lines that are no object are skipped",
       "[server] starting\n\n \r\n[{\"id\":1}]\n42\n\"x\"\n\xff\xfe log\n{\"id\":1}\n",
       {R"(value: {"id":1})", eof}},
      {"at the end of input any line is the reply",
       "[server] bye",
       {"error: Failed to parse JSON response: [server] bye | expected value at line 1 column 2",
        eof}},
      {"a non-object as the last line", "null", {"value: null", eof}},
      {"invalid UTF-8 as the last line",
       "\xff",
       {"error: stream did not contain valid UTF-8", eof}},
      {"last line without a line feed", "{\"id\":1}", {R"(value: {"id":1})", eof}},
      {"a fault beside a result in the written form fails the whole line",
       "{\"x\":\"\\ud800\",\"result\":{\"a\":1}}\n",
       {R"(error: Failed to parse JSON response: {"x":"\ud800","result":{"a":1}} | )"
        "unexpected end of hex escape at line 1 column 13"}},
      {"a server message then the end", "{\"method\":\"log\"}\n", {eof, eof}},
      {"blank lines are skipped", "\n\n{\"id\":1}\n", {R"(value: {"id":1})", eof}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, read_replies(c.stream, c.expected.size()));
  }
}

TEST(UpstreamReplyReader, AnswersTheServerRequestsBeforeItsReplyOnTheChannel) {
  const std::string stream =
      "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"sampling/createMessage\"}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\",\"result\":{\"x\":1}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"roots/list\"}\n";
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    FedStream fed(stream);
    LineReader reader(fed.fd());
    UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
    SentLines sent;
    sent.broken = broken;
    // An answer that cannot be written changes nothing: the reply is still awaited.
    EXPECT_EQ(R"(value: {"id":1,"jsonrpc":"2.0","result":{}})",
              describe(replies.read_line_reply(reader, {false, &sent})));
    EXPECT_EQ(
        (std::vector<std::string>{"{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"error\":{\"code\":-32601,"
                                  "\"message\":\"Method not found: sampling/createMessage\"}}\n",
                                  "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n"}),
        sent.lines);
    replies.release();
    // One after the reply is answered while the next reply is read.
    EXPECT_EQ(
        "error: Failed to parse JSON response:  | EOF while parsing a value at line 1 column 0",
        describe(replies.read_line_reply(reader, {false, &sent})));
    EXPECT_EQ(3u, sent.lines.size());
  }
}

TEST(UpstreamReplyReader, ReadsAReplyFarLongerThanTheBuffers) {
  std::string text(1'000'000, 'x');
  const std::string line = "{\"method\":\"log\"}\n{\"result\":\"" + text + "\"}\noops";
  EXPECT_EQ((std::vector<std::string>{"value: {\"result\":\"" + text + "\"}",
                                      "error: Failed to parse JSON response: oops | "
                                      "expected value at line 1 column 1"}),
            read_replies(line, 2));
}

// HTTP hands the reader a text it holds: a body, an event's data. The reply lies in it (or in
// the rewrite the reader keeps) until release, and a rewrite of its result replaces it there.
TEST(UpstreamReplyReader, ReadsHeldTextsAndRewritesTheirResult) {
  UpstreamReplyReader replies(UpstreamReplyReader::Relayout::LeaveToReader);
  struct Case {
    std::string text;
    bool watched;
    std::string_view verbatim;  // empty: not taken
  } cases[] = {
      {R"({"id":1,"result":{"a":[1,"b"]}})", true, R"({"a":[1,"b"]})"},
      {R"({"id":1,"result":{"b":1, "a":2}})", false, R"({"a":2,"b":1})"},
      {R"({"id":1,"result":{"x":{"b":[1], "a":2}}})", false, ""},
      {R"({"id":1,"error":{"code":1,"message":"m"}})", false, ""},
      {R"([1])", false, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.watched) {
      replies.text_started();
      replies.text_grew(std::string_view(c.text).substr(0, 7));
    }
    const std::string_view text = replies.hold(c.text);
    auto reply = replies.read_text_reply(text, c.watched);
    EXPECT_EQ(!c.verbatim.empty(), reply.has_value());
    if (!reply) {
      EXPECT_EQ(c.text, replies.take_back_held());
      continue;
    }
    EXPECT_EQ(c.verbatim, reply->verbatim_result);
    replies.rewrite_result(*reply, [](std::string_view result, std::string& out) {
      out.append("[").append(result).append("]");
      return true;
    });
    EXPECT_EQ("[" + std::string(c.verbatim) + "]", reply->verbatim_result);
    replies.rewrite_result(*reply, [](std::string_view, std::string&) { return false; });
    EXPECT_EQ("[" + std::string(c.verbatim) + "]", reply->verbatim_result);
    replies.release();
  }
}

// A result made of written tokens is given as its text in the written form, and the rest of
// the reply as read around it; any other result is read into the message.
TEST(UpstreamReplyReader, GivesAResultInTheWrittenFormAsItsText) {
  struct Case {
    std::string_view line;
    std::string_view verbatim;
  } cases[] = {
      {R"({"id":1,"result":{"a":[1,"b"]},"x":{"y":2}})", R"({"a":[1,"b"]})"},
      {R"({"id":1,"result":{"b":1,"a":[1,"b"]}})", R"({"a":[1,"b"],"b":1})"},
      {R"({"id":1,"result":[1 ,2]})", "[1,2]"},
      {R"({"id":1,"result":[1.50]})", "[1.5]"},
      {R"({"id":1,"result":{"k\u0061":1}})", R"({"ka":1})"},
      {R"({"id":1,"r\u0065sult":{"b":1,"a":2}})", ""},
      {R"({"id":1,"result":{"b":"caf\u00e9 \/","a":1}})", R"({"a":1,"b":"café /"})"},
      {R"({"id":1,"error":{"code":1,"message":"m"}})", ""},
  };
  for (const Case& c : cases) {
    FedStream stream(std::string(c.line) + "\n");
    LineReader reader(stream.fd());
    UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
    const auto reply = replies.read_line_reply(reader);
    ASSERT_TRUE(reply.has_value()) << c.line;
    EXPECT_EQ(c.verbatim, reply->verbatim_result) << c.line;
    // Read either way, the reply is the same message.
    EXPECT_EQ(describe(Result<JsonValue>(read_json(c.line).value())), describe(reply)) << c.line;
  }
}

}  // namespace
}  // namespace tarnwick
