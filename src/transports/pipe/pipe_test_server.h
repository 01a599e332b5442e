#pragma once

// The server of the pipe transport's tests: a Unix-domain socket in a fresh directory on
// POSIX systems, a named pipe of its own on Windows (pipe_transport_posix_test.cc and
// pipe_transport_win32_test.cc define it).

#include <functional>
#include <memory>
#include <string>

#include "base/native_handle.h"

namespace tarnwick {

/// Serves `connections` clients one after another on another thread, running `serve` with
/// each connection; the thread is joined when the server is destroyed.
class ScriptedServer {
 public:
  ScriptedServer(int connections, std::function<void(NativeHandle)> serve);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  /// What the transport is given to reach the server: the socket's path, or the pipe's name.
  [[nodiscard]] const std::string& pipe() const;

 private:
  struct Platform;
  std::unique_ptr<Platform> platform_;
};

/// Waits until a request has arrived on `connection`, taking none of it.
void wait_for_request(NativeHandle connection);

}  // namespace tarnwick
