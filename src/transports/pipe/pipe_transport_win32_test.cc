#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "base/unique_handle.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/pipe/pipe_transport.h"

namespace tarnwick {
namespace {

constexpr DWORD kBufferSize = 64 * 1024;

// A pipe name of its own for each server of this process.
std::string fresh_pipe_name() {
  static std::atomic<int> count = 0;
  return "tarnwick-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(count++);
}

HANDLE create_instance(const std::string& full_path, DWORD instances) {
  return ::CreateNamedPipeA(full_path.c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, instances, kBufferSize,
                            kBufferSize, 0, nullptr);
}

bool write_all(HANDLE pipe, std::string_view data) {
  while (!data.empty()) {
    DWORD put = 0;
    if (!::WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &put, nullptr)) {
      return false;
    }
    data.remove_prefix(put);
  }
  return true;
}

// Up to and with the line feed, one byte at a time.
std::string read_line(HANDLE pipe) {
  std::string line;
  char c;
  DWORD got = 0;
  while (::ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

// A named-pipe server: `serve` runs on another thread for each of `connections` clients.
// The next instance is made before a connection is served, so a client that comes right
// after the last one never finds the pipe between instances (it would fail as busy).
class ScriptedServer {
 public:
  ScriptedServer(int connections, std::function<void(HANDLE)> serve)
      : name_(fresh_pipe_name()), first_(create_instance(full_pipe_path(name_), 8)) {
    EXPECT_NE(first_, INVALID_HANDLE_VALUE);
    thread_ = std::thread([this, connections, serve = std::move(serve)] {
      HANDLE pipe = first_;
      for (int i = 0; i < connections; ++i) {
        if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
          ADD_FAILURE() << "ConnectNamedPipe: " << ::GetLastError();
          break;
        }
        const HANDLE next = create_instance(full_pipe_path(name_), 8);
        serve(pipe);
        ::FlushFileBuffers(pipe);
        ::DisconnectNamedPipe(pipe);
        ::CloseHandle(pipe);
        pipe = next;
      }
      ::CloseHandle(pipe);
    });
  }
  ~ScriptedServer() { thread_.join(); }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE first_;
  std::thread thread_;
};

TEST(NamedPipeTransport, OneConnectionPerRequestWithOneRequestLine) {
  std::vector<std::string> seen;
  {
    ScriptedServer server(2, [&](HANDLE pipe) {
      seen.push_back(read_line(pipe));
      // A notification first, then the reply, then a line that is thrown away.
      EXPECT_TRUE(write_all(pipe, "{\"method\":\"notifications/message\"}\n{\"id\":1,\"result\":" +
                                      std::to_string(seen.size()) + "}\n{\"extra\":true}\n"));
    });
    int connection = 0;
    for (const std::string& pipe : {server.name(), full_pipe_path(server.name())}) {
      NamedPipeTransport transport(pipe);
      EXPECT_EQ("value: {\"id\":1,\"result\":" + std::to_string(++connection) + "}",
                describe(transport.exchange("tools/call", JsonValue())));
    }
  }
  const std::string line =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":null}\n";
  EXPECT_EQ((std::vector<std::string>{line, line}), seen);
}

// The server closes its end after the reply without a line feed, or without any reply.
TEST(NamedPipeTransport, AReplyEndedByTheServerClosing) {
  struct Case {
    const char* reply;
    const char* expected;
  };
  const Case cases[] = {
      {"{\"id\":1}", "value: {\"id\":1}"},
      {"", "error: Failed to parse JSON response:  | EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedServer server(1, [&](HANDLE pipe) {
      (void)read_line(pipe);
      EXPECT_TRUE(write_all(pipe, c.reply));
    });
    EXPECT_EQ(
        c.expected,
        describe(
            NamedPipeTransport(server.name()).exchange("tools/list", JsonValue::make_object())));
  }
}

TEST(NamedPipeTransport, AMissingPipeFailsWithTheFullPathAndTheSystemError) {
  EXPECT_EQ(R"(error: Failed to connect to Windows named pipe: \\.\pipe\tarnwick-no-such-pipe | )" +
                os_error_text(ERROR_FILE_NOT_FOUND),
            describe(NamedPipeTransport("tarnwick-no-such-pipe")
                         .exchange("tools/list", JsonValue::make_object())));
}

// A pipe of one instance that another client holds: the connect must not wait for it.
TEST(NamedPipeTransport, ABusyPipeFailsAtOnce) {
  const std::string name = fresh_pipe_name();
  const UniqueHandle instance(create_instance(full_pipe_path(name), 1));
  ASSERT_TRUE(instance.valid());
  const UniqueHandle holder(::CreateFileA(full_pipe_path(name).c_str(),
                                          GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          0, nullptr));
  ASSERT_TRUE(holder.valid());
  const DWORD start = ::GetTickCount();
  EXPECT_EQ("error: Failed to connect to Windows named pipe: " + full_pipe_path(name) + " | " +
                os_error_text(ERROR_PIPE_BUSY),
            describe(NamedPipeTransport(name).exchange("tools/list", JsonValue::make_object())));
  EXPECT_LT(::GetTickCount() - start, 2000u);
}

}  // namespace
}  // namespace tarnwick
