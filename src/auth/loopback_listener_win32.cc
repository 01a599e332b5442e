/*
 * Implements the same listener on Winsock, whose header must come before windows.h because that
 * one can pull in the older, clashing winsock.h. open starts Winsock, binds and listens; serve_one
 * takes one connection, reads its head and writes the callback's answer. Failures are read from
 * WSAGetLastError rather than errno. SocketCloser owns a socket inside a function, and release
 * hands it to the LoopbackListener, which closes it from then on.
 */
#include <winsock2.h>
// after winsock2.h
#include <windows.h>
#include <ws2tcpip.h>

#include <utility>

#include "auth/loopback_listener.h"
#include "base/os_error.h"

namespace tarnwick {
namespace {

constexpr auto kRequestTime = std::chrono::seconds(5);

// Reads the thread's last Winsock error itself, so call it before any other Winsock call can
// change that value.
std::unexpected<ProxyError> socket_failure(std::string message) {
  return fail(ProxyError(std::move(message)).with_cause(os_error_text(::WSAGetLastError())));
}

// Closes the socket on every early return; after release it holds INVALID_SOCKET and does nothing.
struct SocketCloser {
  SOCKET socket = INVALID_SOCKET;
  ~SocketCloser() {
    if (socket != INVALID_SOCKET) ::closesocket(socket);
  }
  SOCKET release() { return std::exchange(socket, INVALID_SOCKET); }
};

// The static runs WSAStartup once, even with several threads calling, and later calls get the same
// result, a failure included.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int bind_loopback(SOCKET s, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Polls once; a timeout and a poll error both give false.
bool wait_readable(SOCKET s, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A negative timeout would make WSAPoll wait without end.
  if (left.count() <= 0) return false;
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, static_cast<INT>(left.count())) > 0;
}

// Returns what has arrived when the head is complete, the deadline passes, the peer closes or recv
// fails, so the result may be partial or empty.
std::string read_head(SOCKET s) {
  const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
  std::string head;
  char buffer[2048];
  while (!is_complete_head(head) && wait_readable(s, deadline)) {
    const int got = ::recv(s, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // With 7000 bytes held, a full recv of 2048 gives 9048, which is cut to 8192.
  if (head.size() > kMaxCallbackHead) head.resize(kMaxCallbackHead);
  return head;
}

// send may take only part of the bytes, so the rest is offered again; an error drops the remainder
// without telling the caller.
void write_all(SOCKET s, std::string_view bytes) {
  while (!bytes.empty()) {
    const int put = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

Result<LoopbackListener> LoopbackListener::open(std::uint16_t preferred_port) {
  if (!winsock_started()) return socket_failure("Failed to listen for the sign-in");
  // The no-inherit flag keeps child processes from holding the socket, and with it the port, after
  // this process closes it.
  SocketCloser s{
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)};
  if (s.socket == INVALID_SOCKET) return socket_failure("Failed to listen for the sign-in");
  // No other socket may bind the port while this one has it.
  const BOOL on = TRUE;
  ::setsockopt(s.socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
  if (bind_loopback(s.socket, preferred_port) != 0) {
    // Windows can report WSAEACCES instead of WSAEADDRINUSE when another socket holds the port
    // exclusively, so both lead to the second try on port 0.
    const int error = ::WSAGetLastError();
    if ((error != WSAEADDRINUSE && error != WSAEACCES) || bind_loopback(s.socket, 0) != 0) {
      return socket_failure("Failed to listen for the sign-in");
    }
  }
  if (::listen(s.socket, 8) != 0) return socket_failure("Failed to listen for the sign-in");
  sockaddr_in bound{};
  int length = sizeof bound;
  // Gives the real port when the system picked one.
  if (::getsockname(s.socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return socket_failure("Failed to listen for the sign-in");
  }
  return LoopbackListener(static_cast<std::uintptr_t>(s.release()), ntohs(bound.sin_port));
}

Result<bool> LoopbackListener::serve_one(std::chrono::milliseconds timeout, const Answer& answer) {
  const auto listener = static_cast<SOCKET>(socket_);
  if (!wait_readable(listener, std::chrono::steady_clock::now() + timeout)) return false;
  SocketCloser connection{::accept(listener, nullptr, nullptr)};
  if (connection.socket == INVALID_SOCKET) {
    const int error = ::WSAGetLastError();
    // These concern the one connection or call, not the listener, so the caller may go on serving.
    if (error == WSAECONNRESET || error == WSAEWOULDBLOCK || error == WSAEINTR) return true;
    return socket_failure("Failed to accept the sign-in callback");
  }
  const std::string head = read_head(connection.socket);
  // True without calling `answer`: a connection came but sent no full line.
  if (head.find('\n') == std::string::npos) return true;
  write_all(connection.socket, answer(head));
  ::shutdown(connection.socket, SD_SEND);
  return true;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : socket_(std::exchange(other.socket_, kNoSocket)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    // Releases the socket held so far; the self-check above keeps a self-move from closing the
    // socket it is about to keep.
    if (socket_ != kNoSocket) ::closesocket(static_cast<SOCKET>(socket_));
    socket_ = std::exchange(other.socket_, kNoSocket);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (socket_ != kNoSocket) ::closesocket(static_cast<SOCKET>(socket_));
}

}  // namespace tarnwick
