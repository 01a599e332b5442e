/*
 * Tests the path functions and the exchange against a scripted server, in terms that hold for Unix
 * sockets and Windows pipes alike. Each exchange test gives the server a script that runs on the
 * server's thread, sends through a NamedPipeTransport on the test's own thread, and compares the
 * text that describe makes of the outcome. Data shared with a script may be read only after the
 * server is destroyed, since that joins its thread.
 */
#include "transports/pipe/pipe_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/fd_io.h"
#include "json/json_writer.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/pipe/pipe_test_server.h"

namespace tarnwick {
namespace {

TEST(FullPipePath, AddsThePrefixUnlessTheNameBeginsWithItExactly) {
  struct Case {
    const char* pipe;
    const char* expected;
  };
  // The prefix is matched whole and by case: `\\.\PIPE\` differs in case and `\\.\pipe` lacks the
  // last backslash, so both get the prefix put in front.
  const Case cases[] = {
      {"mcp-server", R"(\\.\pipe\mcp-server)"},
      {R"(\\.\pipe\mcp-server)", R"(\\.\pipe\mcp-server)"},
      {R"(\\.\pipe\)", R"(\\.\pipe\)"},
      {R"(\\.\PIPE\mcp-server)", R"(\\.\pipe\\\.\PIPE\mcp-server)"},
      {R"(\\host\pipe\mcp)", R"(\\.\pipe\\\host\pipe\mcp)"},
      {"/tmp/mcp.sock", R"(\\.\pipe\/tmp/mcp.sock)"},
      {R"(\\.\pipe)", R"(\\.\pipe\\\.\pipe)"},
      {"", R"(\\.\pipe\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipe);
    EXPECT_EQ(c.expected, full_pipe_path(c.pipe));
    // Checks the way back. "mcp-server" returns as it was; a name given with the prefix comes back
    // without it, so the prefix is inserted again before comparing.
    EXPECT_EQ(c.pipe,
              std::string(socket_path_of(full_pipe_path(c.pipe)))
                  .insert(0, std::string_view(c.pipe).starts_with(kPipePrefix) ? kPipePrefix : ""));
  }
}

// What a client sent on `connection` up to and with the first line feed, a byte at a time so
// that nothing after it is taken.
std::string read_request_line(NativeHandle connection) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    // A failed read or the end of the stream gives what has come so far, perhaps an empty string.
    const auto got = read_some(connection, &c, 1);
    if (!got || *got == 0) break;
    line.push_back(c);
  }
  return line;
}

TEST(NamedPipeTransport, OneConnectionPerRequestWithOneRequestLine) {
  // Outside the block on purpose: the server's thread fills it, and the closing brace joins that
  // thread before the comparison at the end reads it.
  std::vector<std::string> seen;
  {
    ScriptedServer server(2, [&](NativeHandle connection) {
      seen.push_back(read_request_line(connection));
      // A notification first, then the reply, then a line that is thrown away.
      const std::string reply = "{\"method\":\"notifications/message\"}\n{\"id\":1,\"result\":" +
                                std::to_string(seen.size()) + "}\n{\"extra\":true}\n";
      EXPECT_TRUE(write_all(connection, reply).has_value());
    });
    int connection = 0;
    // The same server is reached once by its bare name and once by its full path.
    for (const std::string& pipe : {server.pipe(), full_pipe_path(server.pipe())}) {
      NamedPipeTransport transport(pipe);
      EXPECT_EQ(pipe, transport.pipe());
      // The server answers with the number of requests seen, so the results are 1 and then 2,
      // which also shows that each exchange made its own connection.
      EXPECT_EQ("value: {\"id\":1,\"result\":" + std::to_string(++connection) + "}",
                describe(transport.exchange("tools/call", JsonValue())));
    }
  }
  const std::string line =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":null}\n";
  EXPECT_EQ((std::vector<std::string>{line, line}), seen);
}

// The server writes `reply` and closes its end, having read the request or not (then the
// connection is reset).
TEST(NamedPipeTransport, AReplyEndedByTheServerClosing) {
  struct Case {
    const char* reply;
    bool read_request;
    const char* expected;
  };
  // A last line needs no line feed if the stream ends there, and an empty stream gives a parse
  // error over empty text. In the UTF-8 case 0xC3 opens a two-byte sequence that 0x28 cannot
  // continue.
  const Case cases[] = {
      {"{\"id\":1}", true, "value: {\"id\":1}"},
      {"{\"id\":1}", false, "value: {\"id\":1}"},
      {"{\"method\":\"log\"}\n[2]", true, "value: [2]"},
      {"{\"method\":\"log\"}\n[2]", false, "value: [2]"},
      {"", true,
       "error: Failed to parse JSON response:  | EOF while parsing a value at line 1 column 0"},
      {"", false,
       "error: Failed to parse JSON response:  | EOF while parsing a value at line 1 column 0"},
      {"{\"a\":\"\xc3\x28\"}\n", true, "error: stream did not contain valid UTF-8"},
      {"a log line\n\n{\"id\":2}\n", true, "value: {\"id\":2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + (c.read_request ? " after reading" : " unread"));
    ScriptedServer server(1, [&](NativeHandle connection) {
      if (c.read_request) {
        (void)read_request_line(connection);
      } else {
        // Without this wait the server could close before the client has written, and the client's
        // write would fail instead of its read being tested.
        wait_for_request(connection);
      }
      EXPECT_TRUE(write_all(connection, c.reply).has_value());
    });
    // The temporary transport lives to the end of the full expression, so its reply storage still
    // stands while describe runs.
    EXPECT_EQ(
        c.expected,
        describe(
            NamedPipeTransport(server.pipe()).exchange("tools/list", JsonValue::make_object())));
  }
}

}  // namespace
}  // namespace tarnwick
