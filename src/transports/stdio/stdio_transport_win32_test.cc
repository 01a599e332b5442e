#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/fd_io.h"
#include "base/os_error.h"
#include "base/test_pipe.h"
#include "json/json_writer.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/stdio/stdio_transport.h"

namespace tarnwick {
namespace {

// The test child (test_child_win32.cc), built beside this test program: a bare name is
// found in our own directory first.
const std::string kChild = "stdio_test_child";

TEST(StdioTransportSpawn, ReportsAProgramThatCannotStartAtOnce) {
  struct Case {
    std::string command;
    std::string cause;
  };
  const Case cases[] = {
      {"tarnwick-no-such-program", "program not found"},
      {R"(C:\nonexistent\dir\server.exe)", os_error_text(ERROR_PATH_NOT_FOUND)},
      {"", "program path has no file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto transport = StdioTransport::spawn(c.command, std::nullopt);
    ASSERT_FALSE(transport.has_value());
    EXPECT_EQ("Failed to spawn MCP server process", transport.error().message());
    EXPECT_EQ(std::vector<std::string>{c.cause}, transport.error().causes());
  }
}

TEST(StdioTransport, SendsOneLineWithIdOneAndReadsTheReplyOfTheSameChild) {
  auto transport = StdioTransport::spawn(kChild, " reply ");
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  EXPECT_EQ(
      R"(value: {"id":1,"result":{"id":1,"jsonrpc":"2.0","method":"tools/list","params":{}}})",
      describe(transport->exchange("tools/list", JsonValue::make_object())));
  EXPECT_EQ(
      R"(value: {"id":1,"result":{"id":1,"jsonrpc":"2.0","method":"tools/call","params":null}})",
      describe(transport->exchange("tools/call", JsonValue())));
}

TEST(StdioTransport, EveryRequestFailsAfterTheChildHasExited) {
  auto transport = StdioTransport::spawn(kChild, "exit");
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  for (int i = 0; i < 3; ++i) {
    auto reply = transport->exchange("tools/list", JsonValue::make_object());
    ASSERT_FALSE(reply.has_value());
    // Either the write meets the closed pipe or the reply is the empty end of stream.
    const std::string& message = reply.error().message();
    EXPECT_TRUE(message == os_error_text(ERROR_NO_DATA) ||
                message == os_error_text(ERROR_BROKEN_PIPE) ||
                message == "Failed to parse JSON response: ")
        << message;
  }
}

// Our standard error handle is a test pipe while the child runs.
TEST(StdioTransport, CopiesChildStderrByteForByte) {
  std::string expected;
  for (int i = 0; expected.size() < 1'000'000; ++i) expected += std::to_string(i) + '\n';
  expected.resize(1'000'000);
  const TestPipe captured = make_test_pipe();
  ASSERT_NE(captured.read, kNoHandle);
  const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, captured.write);
  std::string copied(expected.size(), '\0');
  std::size_t got = 0;
  {
    auto transport = StdioTransport::spawn(kChild, "stderr");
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
  ::SetStdHandle(STD_ERROR_HANDLE, saved);
  close_handle(captured.read);
  close_handle(captured.write);
  copied.resize(got);
  EXPECT_TRUE(copied == expected) << got << " bytes copied of " << expected.size();
}

}  // namespace
}  // namespace tarnwick
