#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "auth/oauth_http_client.h"

namespace tarnwick {
namespace {

// A loopback HTTP/1.1 server that records each request (head and body) and answers every
// one with `answer` (a whole response), closing the connection after it.
class RecordingServer {
 public:
  // No port is set, so the system picks a free one and several servers can run side by side. The
  // thread starts last, once the socket listens and port_ is known, so a client may connect as
  // soon as the constructor returns.
  explicit RecordingServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // On Linux the shutdown wakes an accept that is blocking the thread. The join must come before
  // the members go, because serve uses them.
  ~RecordingServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, since the server thread may add to the list meanwhile.
  [[nodiscard]] std::vector<std::string> requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      // npos means that the end of the head has not been seen, so the total length is still
      // unknown.
      std::size_t needed = std::string::npos;
      while (needed == std::string::npos || request.size() < needed) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
        const std::size_t end = request.find("\r\n\r\n");
        if (end != std::string::npos && needed == std::string::npos) {
          // The name, colon and space take 16 characters. With the blank line at 120 and a length
          // of 44, needed is 120 + 4 + 44 = 168. Without the header, or with a match only in the
          // body, the request ends at the blank line.
          const std::size_t length = request.find("Content-Length: ");
          needed =
              end + 4 +
              (length != std::string::npos && length < end ? std::stoul(request.substr(length + 16))
                                                           : 0);
        }
      }
      {
        // Stored before the answer is sent, so a test that has its response also finds the request
        // in the list.
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      ::send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(connection);
    }
  }

  std::string answer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string json_answer(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// The line breaks on both sides make it match a whole header line, with the same letter case, and
// not part of a longer one.
bool has_line(const std::string& request, std::string_view line) {
  return request.find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
}

TEST(OAuthHttpClientTest, TheUsersHeadersGoOnlyToTheServersOrigin) {
  RecordingServer mcp(json_answer(R"({"resource":"x"})"));
  RecordingServer as(json_answer(R"({"issuer":"x"})"));
  auto client =
      OAuthHttpClient::create(10, *parse_url(mcp.origin() + "/mcp"), {"X-Api-Key: secret-key"});
  ASSERT_TRUE(client) << client.error().message();
  auto resource = (*client)->get(mcp.origin() + "/.well-known/oauth-protected-resource/mcp");
  ASSERT_TRUE(resource) << resource.error().message();
  EXPECT_EQ(resource->status, 200);
  EXPECT_EQ(resource->body, R"({"resource":"x"})");
  auto server = (*client)->get(as.origin() + "/.well-known/oauth-authorization-server");
  ASSERT_TRUE(server);
  // The sizes are asserted first because the checks below index element 0.
  ASSERT_EQ(mcp.requests().size(), 1u);
  ASSERT_EQ(as.requests().size(), 1u);
  EXPECT_TRUE(
      mcp.requests()[0].starts_with("GET /.well-known/oauth-protected-resource/mcp HTTP/1.1\r\n"));
  EXPECT_TRUE(has_line(mcp.requests()[0], "X-Api-Key: secret-key"));
  EXPECT_TRUE(
      as.requests()[0].starts_with("GET /.well-known/oauth-authorization-server HTTP/1.1\r\n"));
  // Searches the whole request for the value, so it would also be found under another header name.
  EXPECT_EQ(as.requests()[0].find("secret-key"), std::string::npos);
  EXPECT_EQ(as.requests()[0].find("Authorization"), std::string::npos);
}

TEST(OAuthHttpClientTest, FormsAndJsonBodies) {
  RecordingServer as(json_answer(R"({"access_token":"a"})"));
  // Nothing is sent to this resource URL; it only gives the client an origin other than the test
  // server's.
  auto client = OAuthHttpClient::create(10, *parse_url("http://127.0.0.1:1/mcp"), {});
  ASSERT_TRUE(client);
  auto form =
      (*client)->post_form(as.origin() + "/token", "grant_type=refresh_token&refresh_token=r");
  ASSERT_TRUE(form) << form.error().message();
  auto json = (*client)->post_json(as.origin() + "/register", R"({"client_name":"Tarnwick"})");
  ASSERT_TRUE(json);
  // The two posts run one after the other, so index 0 is the form and index 1 the JSON.
  const auto requests = as.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("POST /token HTTP/1.1\r\n"));
  EXPECT_TRUE(has_line(requests[0], "Content-Type: application/x-www-form-urlencoded"));
  EXPECT_TRUE(has_line(requests[0], "Accept: application/json"));
  // Starting at the blank line, this shows that the body went out unchanged with nothing before or
  // after it.
  EXPECT_TRUE(requests[0].ends_with("\r\n\r\ngrant_type=refresh_token&refresh_token=r"));
  EXPECT_TRUE(requests[1].starts_with("POST /register HTTP/1.1\r\n"));
  EXPECT_TRUE(has_line(requests[1], "Content-Type: application/json"));
  EXPECT_TRUE(requests[1].ends_with("\r\n\r\n{\"client_name\":\"Tarnwick\"}"));
}

TEST(OAuthHttpClientTest, TokenRequestsAreNotRedirected) {
  // Must exist before `as`, whose Location header contains its port.
  RecordingServer elsewhere(json_answer("{}"));
  RecordingServer as("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.origin() +
                     "/token\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  auto client = OAuthHttpClient::create(10, *parse_url("http://127.0.0.1:1/mcp"), {});
  ASSERT_TRUE(client);
  // A 307 keeps the method and body, so following it would send the code and verifier on to the
  // other server.
  auto form = (*client)->post_form(as.origin() + "/token", "code=c&code_verifier=v");
  ASSERT_TRUE(form) << form.error().message();
  // The redirect comes back as an ordinary response, not as a failure.
  EXPECT_EQ(form->status, 307);
  EXPECT_TRUE(elsewhere.requests().empty());
  // A metadata look-up follows it.
  auto get = (*client)->get(as.origin() + "/.well-known/oauth-authorization-server");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  // Exactly one request shows that the GET arrived there and the earlier POST did not.
  EXPECT_EQ(elsewhere.requests().size(), 1u);
}

}  // namespace
}  // namespace tarnwick
