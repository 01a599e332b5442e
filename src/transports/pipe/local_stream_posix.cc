#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "base/fd_io.h"
#include "base/os_error.h"
#include "transports/pipe/local_stream.h"
#include "transports/pipe/pipe_transport.h"

namespace tarnwick {

namespace {

std::expected<sockaddr_un, int> make_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty()) return std::unexpected(ENOENT);
  // The path must fit with its NUL terminator.
  if (path.size() >= sizeof address.sun_path) return std::unexpected(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// A non-blocking connect on a Unix socket completes or fails at once (EAGAIN when the
// backlog is full); the socket then goes back to blocking mode for the exchange.
std::expected<UniqueHandle, int> connect_now(const sockaddr_un& address) {
  UniqueHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return std::unexpected(errno);
  int result;
  do {
    result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(errno);
  const int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(errno);
  }
  return socket;
}

}  // namespace

Result<LocalStream> LocalStream::connect(const std::string& full_path) {
  auto address = make_address(std::string(socket_path_of(full_path)));
  if (!address) return fail(os_error_text(address.error()));
  auto socket = connect_now(*address);
  if (!socket) return fail(os_error_text(socket.error()));
  return LocalStream(std::move(*socket));
}

// send with MSG_NOSIGNAL: a server that has gone is an error value, never a signal.
Result<void> LocalStream::write_all(std::string_view data) const {
  while (!data.empty()) {
    const ssize_t n = ::send(stream_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(write_error_text(errno));
    }
    if (n == 0) return fail(write_error_text(0));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Shutting the socket down ends a recv or send waiting on it, and any later one.
void LocalStream::cancel() const {
  cancelled_->store(true);
  (void)::shutdown(stream_.get(), SHUT_RDWR);
}

// A server that closes with our request still unread makes Linux report ECONNRESET after
// the data it sent; like a closed pipe, that is the end of the stream.
std::expected<std::size_t, int> LocalStream::receive(char* data, std::size_t size) const {
  for (;;) {
    const ssize_t n = ::recv(stream_.get(), data, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return 0;
    return std::unexpected(errno);
  }
}

}  // namespace tarnwick
