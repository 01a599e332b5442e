#include "transports/stdio/stdio_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/fd_io.h"
#include "base/test_pipe.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/stdio/stdio_test_child.h"

namespace tarnwick {
namespace {

Result<StdioTransport> spawn(const TestChild& child) {
  return StdioTransport::spawn(child.command, child.args);
}

TEST(StdioTransportSpawn, ReportsAProgramThatCannotStartAtOnce) {
  const SpawnFailures failures;
  for (const auto& c : failures.cases()) {
    SCOPED_TRACE(c.command);
    auto transport = StdioTransport::spawn(c.command, std::nullopt);
    ASSERT_FALSE(transport.has_value());
    EXPECT_EQ("Failed to spawn MCP server process", transport.error().message());
    EXPECT_EQ(std::vector<std::string>{c.cause}, transport.error().causes());
  }
}

TEST(StdioTransport, SendsOneLineWithIdOneAndReadsTheReplyOfTheSameChild) {
  auto transport = spawn(replying_child());
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  EXPECT_EQ(
      R"(value: {"id":1,"result":{"id":1,"jsonrpc":"2.0","method":"tools/list","params":{}}})",
      describe(transport->exchange("tools/list", JsonValue::make_object())));
  EXPECT_EQ(
      R"(value: {"id":1,"result":{"id":1,"jsonrpc":"2.0","method":"tools/call","params":null}})",
      describe(transport->exchange("tools/call", JsonValue())));
}

TEST(StdioTransport, EveryRequestFailsAfterTheChildHasExited) {
  auto transport = spawn(exiting_child());
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  const std::vector<std::string> messages = exited_child_messages();
  for (int i = 0; i < 3; ++i) {
    auto reply = transport->exchange("tools/list", JsonValue::make_object());
    ASSERT_FALSE(reply.has_value());
    EXPECT_NE(std::ranges::find(messages, reply.error().message()), messages.end())
        << reply.error().message();
  }
}

TEST(StdioTransport, CopiesMegabytesOfChildStderrByteForByte) {
  const StderrChild stderr_child;
  const std::string& expected = stderr_child.text();
  const TestPipe captured = make_test_pipe();
  ASSERT_NE(captured.read, kNoHandle);
  std::string copied(expected.size(), '\0');
  std::size_t got = 0;
  {
    const StandardErrorTo redirected(captured.write);
    auto transport = spawn(stderr_child.child());
    EXPECT_TRUE(transport.has_value());
    if (transport) {
      while (got < copied.size()) {
        auto n = read_some(captured.read, copied.data() + got, copied.size() - got);
        if (!n || *n == 0) break;
        got += *n;
      }
      // The child still answers after what it wrote to standard error.
      EXPECT_EQ(R"(value: {"id":1,"result":{"id":1,"jsonrpc":"2.0","method":"ping","params":{}}})",
                describe(transport->exchange("ping", JsonValue::make_object())));
    }
  }
  close_handle(captured.read);
  close_handle(captured.write);
  copied.resize(got);
  EXPECT_TRUE(copied == expected) << got << " bytes copied of " << expected.size();
}

}  // namespace
}  // namespace tarnwick
