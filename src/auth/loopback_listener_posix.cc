/*
 * Implements the loopback listener on POSIX sockets. open binds and listens, and serve_one then
 * polls, accepts one connection, reads its head, passes it to the callback and writes back the
 * result. The descriptor is kept as an integer in socket_, and a move leaves kNoSocket behind, so
 * one object at a time closes it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "auth/loopback_listener.h"
#include "base/os_error.h"
#include "base/unique_handle.h"

namespace tarnwick {
namespace {

// Covers the whole head, not each recv, so a peer sending byte by byte cannot stretch it.
constexpr auto kRequestTime = std::chrono::seconds(5);

std::unexpected<ProxyError> os_failure(std::string message, int error) {
  return fail(ProxyError(std::move(message)).with_cause(os_error_text(error)));
}

// Port 0 lets the system choose a free port.
int bind_loopback(int fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Waits for `fd` to be readable until `deadline`; false on timeout.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  // A signal makes poll fail with EINTR; the loop then works out the time left again, so signals
  // do not lengthen the wait.
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without end. Less than a
    // millisecond left rounds down to 0 and counts as expired.
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::string read_head(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
  std::string head;
  char buffer[2048];
  while (!is_complete_head(head) && wait_readable(fd, deadline)) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // The last recv can overshoot: 8000 bytes held plus 2048 more make 10048, cut to 8192.
  if (head.size() > kMaxCallbackHead) head.resize(kMaxCallbackHead);
  return head;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, a browser that has already closed would raise SIGPIPE, which by
    // default ends the process.
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

Result<LoopbackListener> LoopbackListener::open(std::uint16_t preferred_port) {
  UniqueHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return os_failure("Failed to listen for the sign-in", errno);
  // A connection of an earlier run in TIME_WAIT must not keep the port; on Linux this does
  // not let a second socket listen on it.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind_loopback(fd.get(), preferred_port) != 0) {
    // Only a taken port leads to the second try on port 0; any other bind error is reported as it
    // is.
    if (errno != EADDRINUSE || bind_loopback(fd.get(), 0) != 0) {
      return os_failure("Failed to listen for the sign-in", errno);
    }
  }
  if (::listen(fd.get(), 8) != 0) return os_failure("Failed to listen for the sign-in", errno);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // After a bind to port 0 only the system knows the number, so the port is read back.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return os_failure("Failed to listen for the sign-in", errno);
  }
  return LoopbackListener(static_cast<std::uintptr_t>(fd.release()), ntohs(bound.sin_port));
}

// True means that a connection was taken, not that `answer` ran, so a caller waiting for the
// callback must keep its own record of that.
Result<bool> LoopbackListener::serve_one(std::chrono::milliseconds timeout, const Answer& answer) {
  const int listener = static_cast<int>(socket_);
  if (!wait_readable(listener, std::chrono::steady_clock::now() + timeout)) return false;
  UniqueHandle connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection.valid()) {
    // The peer may have gone between poll and accept; that is no failure of the listener.
    if (errno == ECONNABORTED || errno == EINTR || errno == EAGAIN) return true;
    return os_failure("Failed to accept the sign-in callback", errno);
  }
  const std::string head = read_head(connection.get());
  // Without a newline there is no whole request line, so `answer` is not called.
  if (head.find('\n') == std::string::npos) return true;
  write_all(connection.get(), answer(head));
  ::shutdown(connection.get(), SHUT_WR);
  return true;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : socket_(std::exchange(other.socket_, kNoSocket)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    // The socket held so far is closed first, or its descriptor would leak.
    if (socket_ != kNoSocket) ::close(static_cast<int>(socket_));
    socket_ = std::exchange(other.socket_, kNoSocket);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (socket_ != kNoSocket) ::close(static_cast<int>(socket_));
}

}  // namespace tarnwick
