#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "base/fd_io.h"
#include "base/unique_handle.h"
#include "json/json_writer.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/stdio/stdio_test_child.h"
#include "transports/stdio/stdio_transport.h"

namespace tarnwick {
namespace {

// The sed program of the replying child: a notification line, then the request as the
// result of the reply; the handshake's notifications/initialized gets no answer.
constexpr std::string_view kReplyScript =
    R"(/notifications\/initialized/d;s|.*|{"method":"notifications/message"}\n{"id":1,"result":&}|)";

// A file of `text` under /tmp, with `mode`; its path.
std::string temporary_file(const char* prefix, std::string_view text, mode_t mode) {
  std::string path = std::string("/tmp/") + prefix + "-XXXXXX";
  const UniqueHandle fd(mkstemp(path.data()));
  EXPECT_TRUE(fd.valid());
  EXPECT_TRUE(write_all(fd.get(), text).has_value());
  fchmod(fd.get(), mode);
  return path;
}

}  // namespace

TestChild replying_child() {
  return {"sed", "  -u\t" + std::string(kReplyScript) + "  "};
}

TestChild exiting_child() {
  // A write to its closed pipe must fail rather than end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  return {"true", std::nullopt};
}

std::vector<std::string> exited_child_messages() {
  return {"Broken pipe", "Failed to parse JSON response: "};
}

SpawnFailures::SpawnFailures() {
  files_.push_back(temporary_file("tarnwick-not-a-program", "text\n", 0600));
  // An ELF magic number and nothing after it; apart, as "\x7fE" would read as one escape.
  files_.push_back(
      temporary_file("tarnwick-bad-script", "\x7f" + std::string("ELF-not-really"), 0755));
  cases_ = {
      {"tarnwick-no-such-program", "No such file or directory"},
      {"/nonexistent/dir/server", "No such file or directory"},
      {"", "No such file or directory"},
      {files_[0], "Permission denied"},
      {files_[1], "Exec format error"},
  };
}

SpawnFailures::~SpawnFailures() {
  for (const std::string& file : files_) unlink(file.c_str());
}

// dd copies a file of numbered lines to standard error, then sed answers.
StderrChild::StderrChild() {
  for (int i = 0; text_.size() < 3'000'000; ++i) text_ += std::to_string(i) + '\n';
  files_.push_back(temporary_file("tarnwick-stderr-source", text_, 0600));
  files_.push_back(temporary_file("tarnwick-stderr-child",
                                  "dd of=/dev/stderr bs=65536 status=none if=" + files_[0] +
                                      "\nexec sed -u '" + std::string(kReplyScript) + "'\n",
                                  0600));
  child_ = {"sh", files_[1]};
}

StderrChild::~StderrChild() {
  for (const std::string& file : files_) unlink(file.c_str());
}

StandardErrorTo::StandardErrorTo(NativeHandle handle)
    : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
  dup2(handle, STDERR_FILENO);
}

StandardErrorTo::~StandardErrorTo() {
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

namespace {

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

}  // namespace
}  // namespace tarnwick
