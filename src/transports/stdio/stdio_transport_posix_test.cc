#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "json/json_writer.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/stdio/stdio_transport.h"

namespace tarnwick {
namespace {

TEST(StdioTransportSpawn, ReportsAProgramThatCannotStartAtOnce) {
  char plain_file[] = "/tmp/tarnwick-not-a-program-XXXXXX";
  const int fd = mkstemp(plain_file);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "text\n", 5), 5);
  close(fd);
  char script_without_interpreter[] = "/tmp/tarnwick-bad-script-XXXXXX";
  const int script = mkstemp(script_without_interpreter);
  ASSERT_GE(script, 0);
  ASSERT_EQ(write(script,
                  "\x7f"
                  "ELF-not-really",
                  15),
            15);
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
  auto transport = StdioTransport::spawn("sed", "  -u\ts/method/echo/  ");
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  EXPECT_EQ(R"(value: {"echo":"tools/list","id":1,"jsonrpc":"2.0","params":{}})",
            describe(transport->exchange("tools/list", JsonValue::make_object())));
  EXPECT_EQ(R"(value: {"echo":"tools/call","id":1,"jsonrpc":"2.0","params":null})",
            describe(transport->exchange("tools/call", JsonValue())));
}

// tr writes each block as soon as it has read it (line-buffered, so the line feed is not
// held back), and its renamed "Method" makes the echo the reply: a request far larger than
// both pipes must neither stall nor change.
TEST(StdioTransport, ReadsWhatTheChildWritesWhileTheRequestIsStillBeingWritten) {
  auto transport = StdioTransport::spawn("stdbuf", "-oL tr m M");
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  const std::string text(4 * 1024 * 1024, 'x');
  for (int i = 0; i < 2; ++i) {
    auto reply =
        transport->exchange("tools/call", JsonValue::make_object({{"text", JsonValue(text)}}));
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
    EXPECT_EQ(
        R"({"Method":"tools/call","id":1,"jsonrpc":"2.0","paraMs":{"text":")" + text + R"("}})",
        to_json(reply->message));
  }
}

TEST(StdioTransport, EveryRequestFailsAfterTheChildHasExited) {
  std::signal(SIGPIPE, SIG_IGN);
  auto transport = StdioTransport::spawn("true", std::nullopt);
  ASSERT_TRUE(transport.has_value());
  for (int i = 0; i < 3; ++i) {
    auto reply = transport->exchange("tools/list", JsonValue::make_object());
    ASSERT_FALSE(reply.has_value());
    // Either the write meets the closed pipe or the reply is the empty end of stream.
    EXPECT_TRUE(reply.error().message() == "Broken pipe" ||
                reply.error().message() == "Failed to parse JSON response: ")
        << reply.error().message();
  }
}

// Our standard error goes to a pipe for the length of one test.
class CapturedStderr {
 public:
  CapturedStderr() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    reader_.reset(fds[0]);
    saved_.reset(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
  }
  ~CapturedStderr() { dup2(saved_.get(), STDERR_FILENO); }

  // Reads until `size` bytes have come and gives them.
  std::string read(std::size_t size) {
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(reader_.get(), text.data() + got, size - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
  }

 private:
  UniqueFd reader_;
  UniqueFd saved_;
};

TEST(StdioTransport, CopiesMegabytesOfChildStderrByteForByte) {
  std::string pattern;
  for (int i = 0; pattern.size() < 3'000'000; ++i) pattern += std::to_string(i) + '\n';
  char source[] = "/tmp/tarnwick-stderr-source-XXXXXX";
  UniqueFd source_fd(mkstemp(source));
  ASSERT_TRUE(write_all(source_fd.get(), pattern).has_value());
  CapturedStderr captured;
  std::string copied;
  {
    auto transport = StdioTransport::spawn(
        "dd", "of=/dev/stderr bs=65536 status=none if=" + std::string(source));
    ASSERT_TRUE(transport.has_value());
    copied = captured.read(pattern.size());
  }
  unlink(source);
  EXPECT_TRUE(copied == pattern) << copied.size() << " bytes copied of " << pattern.size();
}

}  // namespace
}  // namespace tarnwick
