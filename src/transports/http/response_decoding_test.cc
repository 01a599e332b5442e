/*
 * Pins how an upstream body becomes one JSON document, and which documents count as JSON-RPC
 * answers. The first tests pass bodies through decode_response_body, which chooses between plain
 * JSON and an event stream; they compare parsed values on success, and the exact message and
 * causes on failure. The last test calls is_json_rpc_answer directly, a stricter check than the
 * one that picks an event from a stream.
 */
#include "transports/http/response_decoding.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"
#include "json/parsed_for_test.h"

namespace tarnwick {
namespace {

constexpr std::string_view kAnswer = R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})";
// Has neither "result" nor "error", so the stream decoder reads past it while looking for an
// answer.
constexpr std::string_view kNotice =
    R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})";

struct Decoded {
  std::string_view body;
  std::string_view document;  // JSON text of the expected document
};

TEST(DecodeResponseBodyTest, ReadsPlainJsonAndEventStreams) {
  const std::string answer(kAnswer);
  const std::string notice(kNotice);
  const std::string stream_two = "event: message\ndata: " + answer + "\n\ndata: {\"other\":1}\n\n";
  const std::string stream_notice_first = "data: " + notice + "\n\ndata: " + answer + "\n\n";
  // The two data lines are joined by a line feed, giving valid JSON only together.
  const std::string stream_split = "data: {\"id\":1,\ndata: \"result\":2}\n\n";
  const std::string stream_crlf = "event: message\r\ndata: " + answer + "\r\n\r\n";
  const std::string no_space = "data:" + answer + "\n\n";
  // Starts with neither "event:" nor "data:", so it is known as a stream by the later data line,
  // which also ends without a line feed.
  const std::string id_first = "id: 4\nretry: 10\n: comment\ndata: " + answer;
  // The raw string holds a backslash and an n, not a line feed, so no line starts with "data:" and
  // the body is read as plain JSON.
  const std::string plain_with_data = R"({"result":{"text":"data: x\ndata:y"}})";
  const std::string plain_trailing = answer + " \n\t\r\n";
  const std::string empty_first_event = "data: \n\ndata: " + answer + "\n\n";
  const std::string error_answer = "data: {\"error\":{\"code\":-1,\"message\":\"m\"},\"id\":1}\n";
  // With no answer in the stream, the value of the first data is returned, here the notice and not
  // [1].
  const std::string only_notices = "data: " + notice + "\n\ndata: [1]\n\n";
  const Decoded cases[] = {
      {kAnswer, kAnswer},
      {stream_two, kAnswer},
      {stream_notice_first, kAnswer},
      {stream_split, R"({"id":1,"result":2})"},
      {stream_crlf, kAnswer},
      {no_space, kAnswer},
      {id_first, kAnswer},
      {plain_with_data, plain_with_data},
      {plain_trailing, kAnswer},
      {empty_first_event, kAnswer},
      {error_answer, R"({"error":{"code":-1,"message":"m"},"id":1})"},
      {only_notices, kNotice},
      {"[1,2]", "[1,2]"},
      {"\"text\"", "\"text\""},
  };
  for (const Decoded& c : cases) {
    SCOPED_TRACE(c.body);
    auto document = decode_response_body(HttpReply{200, std::string(c.body)});
    ASSERT_TRUE(document.has_value()) << document.error().message();
    EXPECT_EQ(parsed(c.document), *document);
  }
}

struct Failure {
  std::uint16_t status;
  std::string_view body;
  std::string_view message;
  bool has_cause;
};

// The blank bodies include non-breaking and ideographic spaces, which count as white space when
// testing for emptiness; after a JSON value, though, a non-breaking space is a parse error. Of
// several unreadable events the first is reported. In the 503 case the carriage return before the
// line feed is dropped, but the one at the very end stays in the message.
TEST(DecodeResponseBodyTest, FailsWithFixedMessages) {
  const Failure cases[] = {
      {200, "", "Empty response body from MCP server", false},
      {202, " \n\t\r\n", "Empty response body from MCP server", false},
      {500, "\xc2\xa0 \n\xe3\x80\x80", "Empty response body from MCP server", false},
      {200, "event: message\n\n", "No data found in SSE response", false},
      {200, "event: message\ndata: \n\n", "No data found in SSE response", false},
      {200, "event: x\ndata\n\n", "No data found in SSE response", false},
      {200, "data: {oops}\n\ndata: also bad\n\n",
       "Failed to parse SSE JSON data. Status: 200 OK, Data: {oops}", true},
      {503, "data: {\"a\":\r\ndata: x\r",
       "Failed to parse SSE JSON data. Status: 503 Service Unavailable, Data: {\"a\":\nx\r", true},
      {502, "<html><body>Bad gateway</body></html>\n",
       "Failed to parse JSON response. Status: 502 Bad Gateway, Body: "
       "<html><body>Bad gateway</body></html>\n",
       true},
      {599, "{} x", "Failed to parse JSON response. Status: 599 <unknown status code>, Body: {} x",
       true},
      {200, " event: x\n", "Failed to parse JSON response. Status: 200 OK, Body:  event: x\n",
       true},
      {200, "{\"a\":1}\xc2\xa0",
       "Failed to parse JSON response. Status: 200 OK, Body: {\"a\":1}\xc2\xa0", true},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.body);
    auto document = decode_response_body(HttpReply{c.status, std::string(c.body)});
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(c.message, document.error().message());
    EXPECT_EQ(c.has_cause, !document.error().causes().empty());
  }
}

// The reader's own error must survive as the only cause, so the same data is read directly and
// both texts are compared.
TEST(DecodeResponseBodyTest, SseFailureCarriesTheReaderError) {
  const std::string data = "{\"a\" 1}";
  auto document = decode_response_body(HttpReply{200, "data: " + data + "\n"});
  ASSERT_FALSE(document.has_value());
  auto read = read_json(data);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(std::vector<std::string>{read.error().to_string()}, document.error().causes());
}

// A "result" member is enough, even null or beside a malformed error. Without it the error needs
// an integer code, so 1.5 and "1" fail, and a string message, which may be empty.
TEST(IsJsonRpcAnswerTest, AcceptsResultsAndWellFormedErrors) {
  struct Case {
    std::string_view document;
    bool answer;
  };
  const Case cases[] = {
      {R"({"result":null})", true},
      {R"({"error":"x","result":1})", true},
      {R"({"error":{"code":-32000,"message":"boom"}})", true},
      {R"({"error":{"code":5,"data":[1],"message":""}})", true},
      {R"({"error":{"code":1.5,"message":"boom"}})", false},
      {R"({"error":{"code":"1","message":"boom"}})", false},
      {R"({"error":{"code":1}})", false},
      {R"({"error":"Unauthorized"})", false},
      {R"({"detail":"Unauthorized"})", false},
      {R"([{"result":1}])", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(c.answer, is_json_rpc_answer(parsed(c.document)));
  }
}

}  // namespace
}  // namespace tarnwick
