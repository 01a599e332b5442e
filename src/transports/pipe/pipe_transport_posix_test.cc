#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "json/json_writer.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/pipe/pipe_transport.h"

namespace tarnwick {
namespace {

// A listening Unix socket in a fresh directory; `serve` runs on another thread for each of
// `connections` accepted connections.
class ScriptedServer {
 public:
  ScriptedServer(int connections, std::function<void(int)> serve, int backlog = 8) {
    char directory[] = "/tmp/tarnwick-pipe-XXXXXX";
    EXPECT_NE(mkdtemp(directory), nullptr);
    directory_ = directory;
    path_ = directory_ + "/mcp.sock";
    listener_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    EXPECT_EQ(bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_.get(), backlog), 0);
    thread_ = std::thread([this, connections, serve = std::move(serve)] {
      for (int i = 0; i < connections; ++i) {
        UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        serve(connection.get());
      }
    });
  }
  ~ScriptedServer() {
    thread_.join();
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }

  const std::string& path() const { return path_; }
  int listener() const { return listener_.get(); }

 private:
  std::string directory_;
  std::string path_;
  UniqueFd listener_;
  std::thread thread_;
};

TEST(NamedPipeTransport, OneConnectionPerRequestWithOneRequestLine) {
  std::vector<std::string> seen;
  {
    ScriptedServer server(2, [&](int fd) {
      LineReader reader(fd);
      std::string line;
      ASSERT_TRUE(reader.read_line(line).value());
      seen.push_back(line);
      // A notification first, then the reply, then a line that is thrown away.
      ASSERT_TRUE(write_all(fd, "{\"method\":\"notifications/message\"}\n{\"id\":1,\"result\":" +
                                    std::to_string(seen.size()) + "}\n{\"extra\":true}\n")
                      .has_value());
    });
    for (const std::string& pipe : {server.path(), std::string(kPipePrefix) + server.path()}) {
      NamedPipeTransport transport(pipe);
      EXPECT_EQ(pipe, transport.pipe());
      auto reply = transport.exchange("tools/call", JsonValue());
      EXPECT_EQ("value: {\"id\":1,\"result\":" + std::to_string(seen.size()) + "}",
                describe(reply));
    }
  }
  const std::string line =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":null}\n";
  EXPECT_EQ((std::vector<std::string>{line, line}), seen);
}

TEST(NamedPipeTransport, ReplyEndedByCloseOrMissing) {
  struct Case {
    const char* reply;
    bool read_request;  // else the request is left unread, which resets the connection
    const char* expected;
  };
  const Case cases[] = {
      {"{\"id\":1}", true, "value: {\"id\":1}"},
      {"{\"id\":1}", false, "value: {\"id\":1}"},
      {"{\"method\":\"log\"}\n[2]", false, "value: [2]"},
      {"", true,
       "error: Failed to parse JSON response:  | EOF while parsing a value at line 1 column 0"},
      {"", false,
       "error: Failed to parse JSON response:  | EOF while parsing a value at line 1 column 0"},
      {"\xc3\x28\n", true, "error: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + (c.read_request ? " after reading" : " unread"));
    ScriptedServer server(1, [&](int fd) {
      if (c.read_request) {
        LineReader reader(fd);
        std::string line;
        ASSERT_TRUE(reader.read_line(line).value());
      } else {
        char byte;
        ASSERT_EQ(recv(fd, &byte, 1, MSG_PEEK), 1);  // the request has arrived
      }
      ASSERT_TRUE(write_all(fd, c.reply).has_value());
    });
    EXPECT_EQ(
        c.expected,
        describe(
            NamedPipeTransport(server.path()).exchange("tools/list", JsonValue::make_object())));
  }
}

TEST(NamedPipeTransport, ConnectFailuresNameTheFullPathAndTheSystemError) {
  EXPECT_EQ(R"(error: Failed to connect to Windows named pipe: \\.\pipe\/nonexistent/mcp.sock | )"
            "No such file or directory",
            describe(NamedPipeTransport("/nonexistent/mcp.sock")
                         .exchange("tools/list", JsonValue::make_object())));
  EXPECT_EQ(R"(error: Failed to connect to Windows named pipe: \\.\pipe\ | )"
            "No such file or directory",
            describe(NamedPipeTransport("").exchange("tools/list", JsonValue())));
  const std::string long_name(200, 'x');
  EXPECT_EQ(R"(error: Failed to connect to Windows named pipe: \\.\pipe\)" + long_name +
                " | File name too long",
            describe(NamedPipeTransport(long_name).exchange("tools/list", JsonValue())));
}

// A server whose backlog is full and that never accepts: the connect must not wait.
TEST(NamedPipeTransport, ABusyServerFailsAtOnce) {
  std::vector<UniqueFd> waiting;
  ScriptedServer server(
      0, [](int) {}, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, server.path().c_str(), server.path().size() + 1);
  for (;;) {
    UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    waiting.push_back(std::move(client));
  }
  EXPECT_EQ(
      "error: Failed to connect to Windows named pipe: " + full_pipe_path(server.path()) +
          " | Resource temporarily unavailable",
      describe(NamedPipeTransport(server.path()).exchange("tools/list", JsonValue::make_object())));
}

}  // namespace
}  // namespace tarnwick
