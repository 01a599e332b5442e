/*
 * Defines the scripted test server over a Unix-domain socket and tests the connect errors of POSIX
 * systems. The constructor listens before its thread starts, so a client may connect as soon as
 * the server exists; the thread then accepts the promised number of connections in turn and hands
 * each to the script. The destructor joins that thread, so a test has to make every connection it
 * announced. The tests at the end use no scripted server: they need addresses where a connect
 * fails.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/fd_io.h"
#include "base/unique_handle.h"
#include "json/json_writer.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/pipe/pipe_test_server.h"
#include "transports/pipe/pipe_transport.h"

namespace tarnwick {
namespace {

// A listening Unix socket at `path`.
UniqueHandle listen_at(const std::string& path, int backlog) {
  UniqueHandle listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The 1 is for the terminating null. The path and its null must fit in sun_path; the paths of
  // SocketPath have 34 characters.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener.get(), backlog), 0);
  return listener;
}

// The path of a socket in a fresh directory; both go with it.
class SocketPath {
 public:
  SocketPath() {
    // A writable array, since mkdtemp replaces the X's in place.
    char directory[] = "/tmp/tarnwick-pipe-XXXXXX";
    EXPECT_NE(mkdtemp(directory), nullptr);
    directory_ = directory;
    path_ = directory_ + "/mcp.sock";
  }
  ~SocketPath() {
    // The socket goes first: rmdir removes only an empty directory.
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  SocketPath(const SocketPath&) = delete;
  SocketPath& operator=(const SocketPath&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace

struct ScriptedServer::Platform {
  // The order of the members matters: the listener is bound to the path of the socket member above
  // it, and on destruction it closes before the file and directory are removed.
  SocketPath socket;
  UniqueHandle listener = listen_at(socket.path(), 8);
  std::thread thread;
};

ScriptedServer::ScriptedServer(int connections, std::function<void(NativeHandle)> serve)
    : platform_(std::make_unique<Platform>()) {
  platform_->thread = std::thread([this, connections, serve = std::move(serve)] {
    for (int i = 0; i < connections; ++i) {
      // A client that comes before this call waits in the backlog. The connection closes at the
      // end of each round, which is how the client sees the end of the stream.
      UniqueHandle connection(accept4(platform_->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      serve(connection.get());
    }
  });
}

ScriptedServer::~ScriptedServer() {
  // With fewer clients than `connections` the thread stays in accept4 and this join does not
  // return.
  platform_->thread.join();
}

const std::string& ScriptedServer::pipe() const {
  return platform_->socket.path();
}

void wait_for_request(NativeHandle connection) {
  char byte;
  // Blocks until a byte is there; MSG_PEEK leaves it in the socket, so the request still counts as
  // unread.
  EXPECT_EQ(recv(connection, &byte, 1, MSG_PEEK), 1);
}

namespace {

TEST(NamedPipeTransport, ConnectFailuresNameTheFullPathAndTheSystemError) {
  EXPECT_EQ(R"(error: Failed to connect to Windows named pipe: \\.\pipe\/nonexistent/mcp.sock | )"
            "No such file or directory",
            describe(NamedPipeTransport("/nonexistent/mcp.sock")
                         .exchange("tools/list", JsonValue::make_object())));
  EXPECT_EQ(R"(error: Failed to connect to Windows named pipe: \\.\pipe\ | )"
            "No such file or directory",
            describe(NamedPipeTransport("").exchange("tools/list", JsonValue())));
  // 200 characters are more than the 108 bytes that sun_path has on Linux.
  const std::string long_name(200, 'x');
  EXPECT_EQ(R"(error: Failed to connect to Windows named pipe: \\.\pipe\)" + long_name +
                " | File name too long",
            describe(NamedPipeTransport(long_name).exchange("tools/list", JsonValue())));
}

// A server whose backlog is full and that never accepts: the connect must not wait.
TEST(NamedPipeTransport, ABusyServerFailsAtOnce) {
  const SocketPath socket_path;
  // Even a backlog of 0 lets Linux queue a connection, so the loop below connects until one is
  // refused.
  const UniqueHandle listener = listen_at(socket_path.path(), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.path().c_str(), socket_path.path().size() + 1);
  std::vector<UniqueHandle> waiting;
  for (;;) {
    // Non-blocking, or the connect that finds the queue full would wait here for ever.
    UniqueHandle client(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    // Kept open so that the queue stays full while the transport tries.
    waiting.push_back(std::move(client));
  }
  EXPECT_EQ(
      "error: Failed to connect to Windows named pipe: " + full_pipe_path(socket_path.path()) +
          " | Resource temporarily unavailable",
      describe(
          NamedPipeTransport(socket_path.path()).exchange("tools/list", JsonValue::make_object())));
}

}  // namespace
}  // namespace tarnwick
