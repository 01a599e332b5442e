/*
 * Defines the scripted test server over a Windows named pipe and tests the connect errors of
 * Windows. The constructor creates the first pipe instance, so the name exists before any client
 * looks for it; the thread then serves one instance after another, handing each to the script. The
 * destructor joins the thread, so a test has to make every connection it announced. The two tests
 * at the end need no server thread: one names a pipe that does not exist, the other keeps the only
 * instance occupied.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "base/unique_handle.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "transports/pipe/pipe_test_server.h"
#include "transports/pipe/pipe_transport.h"

namespace tarnwick {
namespace {

constexpr DWORD kBufferSize = 64 * 1024;

// A pipe name of its own for each server of this process.
std::string fresh_pipe_name() {
  // The count separates servers within a process, the process id separates test processes running
  // at once.
  static std::atomic<int> count = 0;
  return "tarnwick-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(count++);
}

// `instances` caps how many instances of the name may exist together. PIPE_WAIT makes
// ConnectNamedPipe block until a client comes. A failure gives INVALID_HANDLE_VALUE, and closing
// the handle is up to the caller.
HANDLE create_instance(const std::string& full_path, DWORD instances) {
  return ::CreateNamedPipeA(full_path.c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, instances, kBufferSize,
                            kBufferSize, 0, nullptr);
}

}  // namespace

// The next instance is made before a connection is served, so a client that comes right
// after the last one never finds the pipe between instances (it would fail as busy).
struct ScriptedServer::Platform {
  // Must stay above `first`, whose initializer uses it.
  std::string name = fresh_pipe_name();
  HANDLE first = create_instance(full_pipe_path(name), 8);
  std::thread thread;
};

ScriptedServer::ScriptedServer(int connections, std::function<void(NativeHandle)> serve)
    : platform_(std::make_unique<Platform>()) {
  EXPECT_NE(platform_->first, INVALID_HANDLE_VALUE);
  platform_->thread = std::thread([this, connections, serve = std::move(serve)] {
    const std::string full_path = full_pipe_path(platform_->name);
    HANDLE pipe = platform_->first;
    for (int i = 0; i < connections; ++i) {
      // A client may connect between the creation of the instance and this call; it then returns
      // false with ERROR_PIPE_CONNECTED, which is a success.
      if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
        ADD_FAILURE() << "ConnectNamedPipe: " << ::GetLastError();
        break;
      }
      const HANDLE next = create_instance(full_path, 8);
      // The flush after the script waits until the client has read everything; disconnecting
      // without it would discard the unread rest of a reply.
      serve(pipe);
      ::FlushFileBuffers(pipe);
      ::DisconnectNamedPipe(pipe);
      ::CloseHandle(pipe);
      // The last round leaves a spare instance that no client uses: 2 connections create 3
      // instances. It is closed after the loop, as is the current one after a break.
      pipe = next;
    }
    ::CloseHandle(pipe);
  });
}

ScriptedServer::~ScriptedServer() {
  // With fewer clients than `connections` the thread stays in ConnectNamedPipe and this join does
  // not return.
  platform_->thread.join();
}

const std::string& ScriptedServer::pipe() const {
  return platform_->name;
}

void wait_for_request(NativeHandle connection) {
  DWORD available = 0;
  // A peek with no buffer only asks how many bytes are waiting. The loop also ends when the peek
  // fails, for instance because the client has gone; the count is then still 0 and the check below
  // reports it.
  while (::PeekNamedPipe(connection, nullptr, 0, nullptr, &available, nullptr) && available == 0) {
    ::Sleep(1);
  }
  EXPECT_NE(available, 0u);
}

namespace {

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
  // Opening the pipe takes its single instance, though nobody has called ConnectNamedPipe, so the
  // transport's connect finds the pipe busy.
  const UniqueHandle holder(::CreateFileA(full_pipe_path(name).c_str(),
                                          GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          0, nullptr));
  ASSERT_TRUE(holder.valid());
  const DWORD start = ::GetTickCount();
  EXPECT_EQ("error: Failed to connect to Windows named pipe: " + full_pipe_path(name) + " | " +
                os_error_text(ERROR_PIPE_BUSY),
            describe(NamedPipeTransport(name).exchange("tools/list", JsonValue::make_object())));
  // The unsigned difference in milliseconds stays right even if the tick count wraps to 0 in
  // between.
  EXPECT_LT(::GetTickCount() - start, 2000u);
}

}  // namespace
}  // namespace tarnwick
