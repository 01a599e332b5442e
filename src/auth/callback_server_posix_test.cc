/*
 * Runs wait_for_callback against real sockets on the loopback address. The test thread serves
 * while a second thread plays the browser, sending requests and collecting the answers. Listeners
 * are opened on port 0 and asked for the port they got, so the tests need no fixed port to be
 * free. Results from the browser thread are read only after join.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "auth/callback_server.h"

namespace tarnwick {
namespace {

// Sends `request` to 127.0.0.1:`port` and gives back the whole answer.
std::string exchange(std::uint16_t port, std::string_view request) {
  // One connection carries one request. The reading loop below ends when the server closes its
  // side, so the helper depends on the answer being followed by a close.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // Text that no HTTP answer matches, so a failed connection shows up in the comparison.
    return "(no connection)";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, got);
  ::close(fd);
  return answer;
}

std::string status_line(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

// Four requests that must not end the wait come before the one that does, which shows that a stray
// or unreadable request leaves the sign-in open.
TEST(CallbackServerTest, WaitsForThisSignInsAnswer) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener) << listener.error().message();
  const std::uint16_t port = listener->port();
  const CallbackExpectation expected{"good-state", "http://as/", false};
  std::vector<std::string> answers;
  // exchange returns only when its connection is finished, so the requests arrive one at a time
  // and answers[i] belongs to the i-th request.
  std::thread browser([&] {
    answers.push_back(exchange(port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"));
    answers.push_back(exchange(port, "POST /callback?code=c&state=good-state HTTP/1.1\r\n\r\n"));
    answers.push_back(exchange(port, "GET /callback?code=c&state=forged HTTP/1.1\r\n\r\n"));
    answers.push_back(exchange(port, "garbage\r\n\r\n"));
    answers.push_back(
        exchange(port, "GET /callback?code=the-code&state=good-state HTTP/1.1\r\n\r\n"));
  });
  const std::atomic<bool> stop = false;
  // The 20 seconds are only a limit for a run that goes wrong; normally the fifth request ends the
  // wait long before.
  auto outcome = wait_for_callback(
      *listener, expected, std::chrono::steady_clock::now() + std::chrono::seconds(20), stop);
  // Joined before the first ASSERT, because a failed ASSERT returns from the test and destroying a
  // thread that is still joinable terminates the program. The join also makes `answers` ready to
  // be read here.
  browser.join();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, CallbackOutcome(CallbackCode{"the-code"}));
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(status_line(answers[0]), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(status_line(answers[1]), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(status_line(answers[2]), "HTTP/1.1 400 Bad Request");
  // "garbage" has no space, so it fails to parse and is answered as a null request, with 404 and
  // not 400.
  EXPECT_EQ(status_line(answers[3]), "HTTP/1.1 404 Not Found");
  EXPECT_TRUE(answers[4].ends_with("\r\n\r\nSigned in. You can close this tab.")) << answers[4];
}

TEST(CallbackServerTest, ListensOnLoopbackOnlyAndFallsBackFromATakenPort) {
  auto first = LoopbackListener::open(0);
  ASSERT_TRUE(first);
  // The port is still held by `first`, so open has to succeed on another one instead of failing.
  auto second = LoopbackListener::open(first->port());
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(second->port(), first->port());
  EXPECT_NE(second->port(), 0);
  // Bound to 127.0.0.1, not to every address.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(first->port());
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_NE(::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ::close(fd);
}

TEST(CallbackServerTest, EndsAtTheDeadlineOrOnStop) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener);
  const CallbackExpectation expected{"s", "http://as/", false};
  const std::atomic<bool> running = false;
  const auto start = std::chrono::steady_clock::now();
  // With 300 ms to go, the wait is made of a slice of at most 200 ms and then the rest. The limit
  // of two seconds below leaves room for a slow machine.
  auto timed_out =
      wait_for_callback(*listener, expected, start + std::chrono::milliseconds(300), running);
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(*timed_out, std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  const std::atomic<bool> stopped = true;
  // stop is already set, so the loop is not entered at all; the deadline an hour away shows that
  // it is not what ends the wait.
  auto stop = wait_for_callback(*listener, expected, start + std::chrono::hours(1), stopped);
  ASSERT_TRUE(stop);
  EXPECT_EQ(*stop, std::nullopt);
}

// A browser may open a connection and send nothing on it. The idle socket here connects first and
// stays open until the real request has been answered, so the listener has to get past it to reach
// the redirect.
TEST(CallbackServerTest, ASilentConnectionDoesNotBlockTheSignIn) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port();
  std::string answer;
  std::thread browser([&] {
    // A connection that sends nothing, then the real redirect.
    const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(idle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // The state matches, so this refusal ends the wait; it has no `iss`, which the expectation
    // below does not require.
    answer = exchange(port, "GET /callback?error=access_denied&state=s HTTP/1.1\r\n\r\n");
    ::close(idle);
  });
  const std::atomic<bool> stop = false;
  auto outcome =
      wait_for_callback(*listener, {"s", "http://as/", false},
                        std::chrono::steady_clock::now() + std::chrono::seconds(20), stop);
  browser.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, CallbackOutcome(CallbackRefused{"access_denied"}));
  EXPECT_TRUE(answer.ends_with("Sign-in failed: access_denied")) << answer;
}

}  // namespace
}  // namespace tarnwick
