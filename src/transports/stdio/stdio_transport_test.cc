/*
 * Runs the transport against ordinary POSIX programs in place of a real server. The tests cover a
 * start that fails, two requests answered by one child, and a child that is already gone. They
 * need sed and true on the search path and a writable /tmp.
 */
#include "transports/stdio/stdio_transport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "service/json_writer.h"

namespace tarnwick {
namespace {

// Flattens a result to one string, so a single comparison covers value and error and a mismatch
// prints both. An error reads "error: message | cause".
std::string describe(const Result<JsonValue>& result) {
  if (result) return "value: " + to_json(*result);
  std::string text = "error: " + result.error().message();
  for (const auto& cause : result.error().causes()) text += " | " + cause;
  return text;
}

TEST(StdioTransportSpawn, ReportsAProgramThatCannotStartAtOnce) {
  char plain_file[] = "/tmp/tarnwick-not-a-program-XXXXXX";
  const int fd = mkstemp(plain_file);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "text\n", 5), 5);
  close(fd);
  char script_without_interpreter[] = "/tmp/tarnwick-bad-script-XXXXXX";
  const int script = mkstemp(script_without_interpreter);
  ASSERT_GE(script, 0);
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and E is one. The count of 15 leaves out the closing null.
  ASSERT_EQ(write(script,
                  "\x7f"
                  "ELF-not-really",
                  15),
            15);
  // mkstemp creates files without execute permission, which is what plain_file fails on. With 0755
  // this one gets past that check and fails on its content.
  fchmod(script, 0755);
  close(script);
  struct Case {
    const char* command;
    const char* cause;
  };
  const Case cases[] = {
      {"tarnwick-no-such-program", "No such file or directory"},
      {"/nonexistent/dir/server", "No such file or directory"},
      {"", "No such file or directory"},
      {plain_file, "Permission denied"},
      {script_without_interpreter, "Exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto transport = StdioTransport::spawn(c.command, std::nullopt);
    ASSERT_FALSE(transport.has_value());
    EXPECT_EQ("Failed to spawn MCP server process", transport.error().message());
    EXPECT_EQ(std::vector<std::string>{c.cause}, transport.error().causes());
  }
  unlink(plain_file);
  unlink(script_without_interpreter);
}

// sed renames the "method" member so that the echoed request reads as a reply.
TEST(StdioTransport, SendsOneLineWithIdOneAndReadsTheReplyOfTheSameChild) {
  // The extra spaces and the tab check the splitting, which must give just -u and the sed script.
  // Without -u sed could hold its output back while its input stays open, and the reply would not
  // come.
  auto transport = StdioTransport::spawn("sed", "  -u\ts/method/echo/  ");
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  EXPECT_EQ(R"(value: {"echo":"tools/list","id":1,"jsonrpc":"2.0","params":{}})",
            describe(send_stdio_request(*transport, "tools/list", JsonValue::make_object())));
  // The second request goes to the same child and again carries id 1. Its null params must arrive
  // as null, distinct from the {} above.
  EXPECT_EQ(R"(value: {"echo":"tools/call","id":1,"jsonrpc":"2.0","params":null})",
            describe(send_stdio_request(*transport, "tools/call", JsonValue())));
}

TEST(StdioTransport, EveryRequestFailsAfterTheChildHasExited) {
  // By default SIGPIPE would end the test program on a write to the closed pipe; ignored, the
  // write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  auto transport = StdioTransport::spawn("true", std::nullopt);
  ASSERT_TRUE(transport.has_value());
  for (int i = 0; i < 3; ++i) {
    auto reply = send_stdio_request(*transport, "tools/list", JsonValue::make_object());
    ASSERT_FALSE(reply.has_value());
    // Either the write meets the closed pipe or the reply is the empty end of stream.
    EXPECT_TRUE(reply.error().message() == "Broken pipe" ||
                reply.error().message() == "Failed to parse JSON response: ")
        << reply.error().message();
  }
}

}  // namespace
}  // namespace tarnwick
