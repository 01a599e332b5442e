/*
 * Drives the sign-in through its public calls, with HTTP answered from a table and the browser
 * replaced by a callback that plays the user. That callback reads the redirect port and the state
 * out of the launch URL, then a thread of its own sends the callback request to a real loopback
 * socket, so the authorizer's listener is exercised too. Tests arrange the table first, build an
 * authorizer, challenge it, then check the decision, the launches, the log lines, the recorded
 * requests and the store on disk. Authorizers built under the same store name share one directory,
 * which is how a later run or a second process is imitated.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "auth/authorization_request.h"
#include "auth/authorizer.h"
#include "auth/fake_oauth_http.h"
#include "auth/private_files.h"
#include "auth/store_lock.h"
#include "auth/test_directory.h"

namespace tarnwick {
namespace {

constexpr std::string_view kUrl = "https://mcp.example/mcp";
constexpr std::string_view kIssuer = "https://as.example/";

// Sends one GET to 127.0.0.1 and drops the answer.
void get(std::uint16_t port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // When the connection is refused, nothing is sent and the function just closes the socket, so a
  // lost callback shows up in the decision the test checks and not here.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[1024];
    // Reads until the peer closes (0) or an error (-1), so the socket is not closed while the
    // answer is still on its way.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }
  ::close(fd);
}

// Decodes what follows the first '?' and returns the first value under the name. A missing name
// gives "", the same as an empty value. Callers put a "?" in front of a form body so that the cut
// falls before the body, even if the body holds a '?' itself.
std::string param(std::string_view url, std::string_view name) {
  for (const auto& [key, value] : form_decode(url.substr(url.find('?') + 1))) {
    if (key == name) return value;
  }
  return "";
}

// The bed of one test: a server table, a browser that approves (or says what it is told),
// the log lines, a store directory.
class AuthorizerTest : public ::testing::Test {
 public:
  // Sets up the answers of a sign-in that succeeds. Failures calls it again for its cases, so it
  // must stay repeatable. Tests change one answer by registering the same method and URL again
  // afterwards.
  void SetUp() override {
    http.answer(
        "GET", "https://mcp.example/.well-known/oauth-protected-resource/mcp", 200,
        R"({"resource":"https://mcp.example/mcp","authorization_servers":["https://as.example/"],)"
        R"("scopes_supported":["mcp"]})");
    serve_server_metadata(true);
    http.answer("POST json", "https://as.example/register", 201, R"({"client_id":"registered"})");
    http.answer(
        "POST form", "https://as.example/token", 200,
        R"({"access_token":"access-1","token_type":"Bearer","expires_in":3600,"refresh_token":"refresh-1"})");
  }

  void serve_server_metadata(bool registration) {
    // The JSON object is left open here so that the registration member can be appended; the
    // closing brace is added when the answer is registered.
    std::string body =
        R"({"issuer":"https://as.example/","authorization_endpoint":"https://as.example/authorize",)"
        R"("token_endpoint":"https://as.example/token","scopes_supported":["mcp","offline_access"])";
    if (registration) body += R"(,"registration_endpoint":"https://as.example/register")";
    http.answer("GET", "https://as.example/.well-known/oauth-authorization-server", 200,
                body + "}");
  }

  // Builds an authorizer on the store directory that store_name selects at the time of the call,
  // so a new name must be set before calling. The window of 5 seconds, in place of the default
  // 300, keeps a test short when a callback never comes.
  std::unique_ptr<Authorizer> make(std::string client_id = "") {
    AuthSettings settings{std::string(kUrl),
                          std::string(kUrl),
                          std::move(client_id),
                          true,
                          (dir.path() / store_name / "auth").string(),
                          std::chrono::seconds(5)};
    auto made = Authorizer::create(
        settings,
        [this](std::string_view tag, std::string_view text) {
          // The authorizer runs a callback thread beside the caller's, so appends to the log are
          // serialized.
          const std::lock_guard lock(log_mutex);
          log.push_back(std::string(tag) + " " + std::string(text));
        },
        [this](std::string_view url) -> Result<bool> {
          // Recorded before the browser_works check, so launches counts attempts to open a
          // browser, including failed ones.
          launches.emplace_back(url);
          if (!browser_works) return false;
          const std::string redirect = param(url, "redirect_uri");
          const auto port =
              static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
          const std::string answer = deny ? "error=access_denied" : "code=the-code";
          // The request is sent from another thread so that this callback can return first, as a
          // real browser launch would. Port, answer and state are captured by value because the
          // locals are gone by the time the thread uses them.
          browsers.emplace_back([port, answer, state = param(url, "state")] {
            get(port, "/callback?" + answer + "&state=" + state);
          });
          return true;
        });
    EXPECT_TRUE(made);
    return std::move(*made);
  }

  void TearDown() override {
    // Destroying a std::thread that is still joinable ends the process, so the threads are joined
    // before the fixture's members go.
    for (std::thread& t : browsers) t.join();
  }

  // Challenges the authorizer as if a request sent with `sent` had been answered so. The defaults
  // stand for a request that carried no token and got a 401 with an empty Bearer challenge; stop
  // stays false, so standard input counts as open.
  AuthDecision challenge(Authorizer& authorizer, std::optional<std::string> sent = std::nullopt,
                         std::uint16_t status = 401,
                         std::optional<BearerChallenge> bearer = BearerChallenge{}) {
    const std::atomic<bool> stop = false;
    return authorizer.on_challenge(http, AuthChallengeSeen{status, bearer}, sent, stop);
  }

  TestDirectory dir;
  // Names the subdirectory that holds the store; changing it gives the next authorizer an empty
  // store.
  std::string store_name = "state";
  FakeOAuthHttp http;
  std::mutex log_mutex;
  std::vector<std::string> log;
  std::vector<std::string> launches;
  std::vector<std::thread> browsers;
  bool browser_works = true;
  bool deny = false;
};

TEST_F(AuthorizerTest, SignsInOnceAndTheNextRunUsesTheStoredSignIn) {
  auto authorizer = make();
  EXPECT_EQ(authorizer->token(http), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<AuthResend>(challenge(*authorizer)));
  EXPECT_EQ(authorizer->token(http), "access-1");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(param(launches[0], "client_id"), "registered");
  // The resource lists just "mcp"; offline_access comes from the scopes in the authorization
  // server's metadata.
  EXPECT_EQ(param(launches[0], "scope"), "mcp offline_access");
  EXPECT_EQ(param(launches[0], "resource"), kUrl);
  EXPECT_EQ(param(launches[0], "code_challenge_method"), "S256");
  // An assertion and not an expectation, because log[0] and log[1] are read next.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "[INFO] Upstream requires authorization; signing in");
  EXPECT_EQ(log[1], "[!] Sign in to https://as.example/: " + launches[0]);
  EXPECT_EQ(log.back(), "[INFO] Signed in to https://as.example/");
  // The code went to the token endpoint with the verifier of the challenge sent.
  const auto& redeem = http.requests.back();
  EXPECT_EQ(redeem.url, "https://as.example/token");
  EXPECT_EQ(param("?" + redeem.body, "code"), "the-code");
  // The launch URL is logged in full, but neither the access token nor the authorization code may
  // reach a log line.
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("access-1"), std::string::npos) << line;
    EXPECT_EQ(line.find("the-code"), std::string::npos) << line;
  }

  // The first authorizer is destroyed before the next is made, so the token can come from nothing
  // but the store on disk. The log is cleared so that the next run's lines can be compared as a
  // whole.
  authorizer.reset();
  log.clear();
  auto next_run = make();
  EXPECT_EQ(next_run->token(http), "access-1");
  EXPECT_EQ(launches.size(), 1u);
  EXPECT_EQ(log, std::vector<std::string>{"[INFO] Using stored sign-in for https://as.example/"});
}

TEST_F(AuthorizerTest, Failures) {
  struct Case {
    std::string_view name;
    std::function<void(AuthorizerTest&)> arrange;
    std::string client_id;
    std::string message;
  };
  const Case cases[] = {
      {"headless", [](AuthorizerTest& t) { t.browser_works = false; }, "",
       "Sign-in required by https://mcp.example/mcp: no browser can be opened here; run tarnwick "
       "with the same options and --auth login"},
      {"denied", [](AuthorizerTest& t) { t.deny = true; }, "",
       "Sign-in to https://as.example/ was refused: access_denied"},
      {"no registration", [](AuthorizerTest& t) { t.serve_server_metadata(false); }, "",
       "Sign-in to https://as.example/ needs a client id: it offers no client registration; pass "
       "--client-id"},
      {"code refused",
       [](AuthorizerTest& t) {
         t.http.answer("POST form", "https://as.example/token", 400,
                       R"({"error":"invalid_grant"})");
       },
       "", "Sign-in to https://as.example/ was refused: invalid_grant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A store per case keeps one case from finding what another left behind.
    store_name = std::string(c.name);
    // Order matters here: the table is emptied, SetUp fills in the answers that succeed, the flags
    // go back to their defaults, and then arrange overrides what the case needs. Run earlier,
    // arrange would be undone.
    http = FakeOAuthHttp();
    SetUp();
    browser_works = true;
    deny = false;
    c.arrange(*this);
    auto authorizer = make(c.client_id);
    EXPECT_EQ(challenge(*authorizer), AuthDecision(AuthFailed{c.message}));
    // A failed sign-in must leave no token behind, neither in memory nor to be picked up from the
    // store.
    EXPECT_EQ(authorizer->token(http), std::nullopt);
  }
}

TEST_F(AuthorizerTest, AGivenClientIdNeedsNoRegistration) {
  // The same metadata makes the "no registration" case fail; the given client id is what lets the
  // sign-in go through here.
  serve_server_metadata(false);
  auto authorizer = make("my-client");
  EXPECT_TRUE(std::holds_alternative<AuthResend>(challenge(*authorizer)));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(param(launches[0], "client_id"), "my-client");
  for (const auto& request : http.requests) EXPECT_NE(request.method, "POST json");
}

TEST_F(AuthorizerTest, NoSignInWhenDiscoveryFails) {
  // The metadata names a resource at other.example while the server is at mcp.example. Discovery
  // rejects the mismatch, and the challenged answer is then handled as without sign-in instead of
  // failing the request.
  http.answer(
      "GET", "https://mcp.example/.well-known/oauth-protected-resource/mcp", 200,
      R"({"resource":"https://other.example/mcp","authorization_servers":["https://as.example/"]})");
  auto authorizer = make();
  EXPECT_TRUE(std::holds_alternative<AuthAsBefore>(challenge(*authorizer)));
  EXPECT_TRUE(launches.empty());
  EXPECT_EQ(log.back(),
            "[!] Sign-in not possible: resource https://other.example/mcp is not at the origin of "
            "the server");
  // Nothing was made on disk.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / store_name / "auth"));
}

TEST_F(AuthorizerTest, RefreshesARefusedTokenAndRotatesIt) {
  auto authorizer = make();
  ASSERT_TRUE(std::holds_alternative<AuthResend>(challenge(*authorizer)));
  http.answer(
      "POST form", "https://as.example/token", 200,
      R"({"access_token":"access-2","token_type":"Bearer","expires_in":3600,"refresh_token":"refresh-2"})");
  EXPECT_TRUE(std::holds_alternative<AuthResend>(challenge(*authorizer, "access-1")));
  EXPECT_EQ(authorizer->token(http), "access-2");
  // The refresh spends refresh-1, the token from the sign-in, although the answer already carries
  // refresh-2 for the next time.
  EXPECT_EQ(param("?" + http.requests.back().body, "refresh_token"), "refresh-1");
  EXPECT_EQ(log.back(), "[INFO] Access token refreshed");
  EXPECT_EQ(launches.size(), 1u);
  // A request that went out with the old token is simply sent again.
  EXPECT_TRUE(std::holds_alternative<AuthResend>(challenge(*authorizer, "access-1")));
  // A revoked refresh token means a new sign-in.
  http.answer("POST form", "https://as.example/token", 400, R"({"error":"invalid_grant"})");
  // Refresh and code redemption post to the same endpoint, so the 400 hits both. The refused
  // refresh leads to a browser launch, taking the count from 1 to 2, and the new code is then
  // refused as well, which is the failure reported.
  const std::size_t before = launches.size();
  EXPECT_EQ(challenge(*authorizer, "access-2"),
            AuthDecision(AuthFailed{"Sign-in to https://as.example/ was refused: invalid_grant"}));
  EXPECT_EQ(launches.size(), before + 1);
  // Another failure keeps the tokens.
}

TEST_F(AuthorizerTest, ARenewalThatFailsOtherwiseKeepsTheTokens) {
  auto authorizer = make();
  ASSERT_TRUE(std::holds_alternative<AuthResend>(challenge(*authorizer)));
  // Unlike invalid_grant, a 503 says nothing about the refresh token itself. The request fails,
  // but the tokens stay; with 3600 s of life, access-1 is above the 60 s mark and is returned
  // without another refresh.
  http.answer("POST form", "https://as.example/token", 503, "down");
  EXPECT_EQ(challenge(*authorizer, "access-1"),
            AuthDecision(AuthFailed{"Sign-in to https://as.example/ could not be renewed: the "
                                    "token endpoint answered 503"}));
  EXPECT_EQ(authorizer->token(http), "access-1");
}

TEST_F(AuthorizerTest, WaitsForTheSignInOfAnotherProcess) {
  auto authorizer = make();
  // Another process: it holds the lock, then stores its tokens.
  auto key_lock = [&] {
    for (const auto& entry :
         std::filesystem::directory_iterator(dir.path() / store_name / "auth")) {
      if (entry.path().extension() == ".lock") return entry.path().string();
    }
    return std::string();
  };
  // A first sign-in fills the store, which creates the lock file whose name reveals the key.
  ASSERT_TRUE(std::holds_alternative<AuthResend>(challenge(*authorizer)));
  const std::string lock_path = key_lock();
  ASSERT_FALSE(lock_path.empty());
  // The lock and the entry share a stem: "<key>.lock" guards "<key>.json".
  const std::string key = std::filesystem::path(lock_path).stem().string();
  auto other = StoreLock::try_take(lock_path);
  // Two checks: the attempt itself did not fail, and the lock was really obtained.
  ASSERT_TRUE(other && *other);
  auto second = make();
  std::thread finisher([&] {
    // Gives the second authorizer time to find the lock taken and start waiting, while staying
    // well inside its 5 s window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto text = read_private_file((dir.path() / store_name / "auth").string(), key + ".json");
    auto entry = read_store_entry(**text);
    // Just the access token changes, which is enough to make the stored sign-in differ from the
    // "access-1" that was refused. The lock stays held to the end of the test, so the wait has to
    // end on the new tokens and not on a freed lock.
    entry->tokens->access_token = "from-the-other";
    ASSERT_TRUE(write_private_file((dir.path() / store_name / "auth").string(), key + ".json",
                                   *write_store_entry(*entry)));
  });
  EXPECT_TRUE(std::holds_alternative<AuthResend>(challenge(*second, "access-1")));
  finisher.join();
  EXPECT_EQ(second->token(http), "from-the-other");
  // The one launch belongs to the first sign-in; the second authorizer opened no browser.
  EXPECT_EQ(launches.size(), 1u);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "[INFO] Waiting for the sign-in of another tarnwick process"),
            log.end());
}

TEST_F(AuthorizerTest, NoSignInOnceTheClientIsGone) {
  auto authorizer = make();
  const std::atomic<bool> stop = true;
  EXPECT_EQ(
      authorizer->on_challenge(http, AuthChallengeSeen{401, BearerChallenge{}}, std::nullopt, stop),
      AuthDecision(AuthAbandoned{}));
  EXPECT_TRUE(launches.empty());
  // Discovery may already have run, and it uses GET. A POST would mean that a client was
  // registered or a code redeemed for nobody.
  for (const auto& request : http.requests) EXPECT_EQ(request.method, "GET") << request.url;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / store_name / "auth"));
}

TEST_F(AuthorizerTest, SignOutRevokesWhereOfferedAndForgets) {
  // The server offers revocation: both tokens are revoked with the stored client.
  http.answer(
      "GET", "https://as.example/.well-known/oauth-authorization-server", 200,
      R"({"issuer":"https://as.example/","authorization_endpoint":"https://as.example/authorize",)"
      R"("token_endpoint":"https://as.example/token","revocation_endpoint":"https://as.example/revoke",)"
      R"("registration_endpoint":"https://as.example/register"})");
  auto authorizer = make();
  ASSERT_TRUE(std::holds_alternative<AuthResend>(challenge(*authorizer)));
  EXPECT_EQ(authorizer->issuer(), "https://as.example/");
  // Drops the requests of the sign-in, so the checks below see those of the sign-out alone.
  http.requests.clear();
  authorizer->sign_out(http);
  EXPECT_EQ(authorizer->issuer(), std::nullopt);
  EXPECT_EQ(authorizer->token(http), std::nullopt);
  std::vector<std::string> revoked;
  for (const auto& request : http.requests) {
    EXPECT_NE(request.url.find("as.example"), std::string::npos) << request.url;
    // Other requests to the issuer, such as fetching its metadata to find the revocation endpoint,
    // are allowed but not counted.
    if (request.url != "https://as.example/revoke") continue;
    EXPECT_EQ(param("?" + request.body, "client_id"), "registered");
    revoked.push_back(param("?" + request.body, "token") + " " +
                      param("?" + request.body, "token_type_hint"));
  }
  // The order is part of the check: the refresh token is revoked before the access token.
  EXPECT_EQ(revoked,
            (std::vector<std::string>{"refresh-1 refresh_token", "access-1 access_token"}));
  authorizer.reset();
  // A fresh authorizer reads the store anew, which shows that the entry is gone from disk and not
  // just from memory.
  EXPECT_EQ(make()->token(http), std::nullopt);

  // No revocation endpoint, or no metadata at all: the entry is deleted all the same.
  for (const bool metadata : {true, false}) {
    SCOPED_TRACE(metadata);
    serve_server_metadata(true);
    auto again = make();
    ASSERT_TRUE(std::holds_alternative<AuthResend>(challenge(*again)));
    // The metadata is taken away after the sign-in, which needs it, so that the sign-out alone
    // meets the 500.
    if (!metadata)
      http.answer("GET", "https://as.example/.well-known/oauth-authorization-server", 500, "");
    http.requests.clear();
    again->sign_out(http);
    // Without a known revocation endpoint there is nowhere to post the tokens, so at most GETs for
    // metadata are made.
    for (const auto& request : http.requests) EXPECT_EQ(request.method, "GET") << request.url;
    again.reset();
    EXPECT_EQ(make()->token(http), std::nullopt);
  }
}

TEST(AsChallengeTest, WhatCounts) {
  using Fields = std::vector<std::string>;
  // A 401 counts with no WWW-Authenticate field at all, but not when the fields offer some other
  // scheme, as with Basic below.
  EXPECT_TRUE(as_challenge(401, Fields{}));
  EXPECT_TRUE(as_challenge(401, Fields{"Bearer realm=x"}));
  EXPECT_FALSE(as_challenge(401, Fields{"Basic realm=x"}));
  EXPECT_FALSE(as_challenge(403, Fields{}));
  // For a 403 the Bearer scheme is not enough: invalid_token does not count, insufficient_scope
  // does.
  EXPECT_FALSE(as_challenge(403, Fields{"Bearer error=invalid_token"}));
  auto scope = as_challenge(403, Fields{R"(Bearer error="insufficient_scope", scope="admin")"});
  ASSERT_TRUE(scope);
  // The scope arrives without its quotes, ready to be asked for.
  EXPECT_EQ(scope->bearer->scope, "admin");
  EXPECT_FALSE(as_challenge(500, Fields{"Bearer"}));
}

}  // namespace
}  // namespace tarnwick
