/*
 * Runs the token requests against a fake HTTP layer that returns prepared answers and records what
 * was sent. The tests compare exact request bodies, so they fix the field order and the form
 * encoding as well as the values. They also check how each failure is classified and worded, since
 * the kind decides whether tokens or the registration are dropped.
 */
#include "auth/token_requests.h"

#include <gtest/gtest.h>

#include "auth/fake_oauth_http.h"

namespace tarnwick {
namespace {

// Passing false leaves the registration endpoint unset, for the case of a server that offers none.
ServerMetadata server(bool registration = true) {
  ServerMetadata m;
  m.issuer = "https://as/";
  m.authorization_endpoint = "https://as/authorize";
  m.token_endpoint = "https://as/token";
  if (registration) m.registration_endpoint = "https://as/register";
  m.revocation_endpoint = "https://as/revoke";
  return m;
}

const StoredClient kPublic{"https://as/", "c1", std::nullopt, "http://127.0.0.1:23003/callback"};
// The space in the secret shows that it is form encoded: "s e" is sent as "s+e".
const StoredClient kSecret{"https://as/", "c2", "s e", ""};

TEST(TokenRequestsTest, RedeemsACode) {
  FakeOAuthHttp http;
  http.answer(
      "POST form", "https://as/token", 200,
      R"({"access_token":"at","token_type":"Bearer","refresh_token":"rt","expires_in":60})");
  auto grant = redeem_code(http, server(), kPublic, "the code", "ver",
                           "http://127.0.0.1:23003/callback", "https://h/mcp");
  // Stops the test on failure, since reading the value of a failed result is undefined.
  ASSERT_TRUE(grant);
  EXPECT_EQ(*grant, (TokenGrant{"at", "rt", 60, std::nullopt}));
  ASSERT_EQ(http.requests.size(), 1u);
  // The space in the code becomes "+", and ":" and "/" become %3A and %2F. The client id comes
  // last because add_client appends it after the fields of the grant, and this public client sends
  // no secret.
  EXPECT_EQ(http.requests[0].body,
            "grant_type=authorization_code&code=the+code&code_verifier=ver"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A23003%2Fcallback&resource=https%3A%2F%2Fh%2Fmcp"
            "&client_id=c1");
}

TEST(TokenRequestsTest, RefreshFailuresAreToldApart) {
  struct Case {
    std::uint16_t status;
    std::string body;
    TokenFailure failure;
  };
  // The first answer has a token-like text in its description, and the expected reason is the bare
  // code. The last has status 200 but an unsupported token type, so success depends on the body as
  // well as the status.
  const Case cases[] = {
      {400,
       R"({"error":"invalid_grant","error_description":"gone rt-secret"})",
       {TokenFailure::Kind::InvalidGrant, "invalid_grant"}},
      {401, R"({"error":"invalid_client"})", {TokenFailure::Kind::InvalidClient, "invalid_client"}},
      {400, R"({"error":"invalid_scope"})", {TokenFailure::Kind::Other, "invalid_scope"}},
      {503, "<html>down</html>", {TokenFailure::Kind::Other, "the token endpoint answered 503"}},
      {200,
       R"({"access_token":"at","token_type":"mac"})",
       {TokenFailure::Kind::Other, "token_type is not Bearer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeOAuthHttp http;
    http.answer("POST form", "https://as/token", c.status, c.body);
    auto grant = refresh_tokens(http, server(), kSecret, "rt", "https://h/mcp");
    ASSERT_FALSE(grant);
    EXPECT_EQ(grant.error(), c.failure);
    EXPECT_EQ(http.requests[0].body,
              "grant_type=refresh_token&refresh_token=rt&resource=https%3A%2F%2Fh%2Fmcp"
              "&client_id=c2&client_secret=s+e");
  }
  // With no HTTP answer at all, the transport's own message becomes the reason and the kind stays
  // Other.
  FakeOAuthHttp down;
  down.unreachable("https://as/token");
  EXPECT_EQ(refresh_tokens(down, server(), kSecret, "rt", "r").error(),
            (TokenFailure{TokenFailure::Kind::Other, "Failed to connect"}));
}

TEST(TokenRequestsTest, RegistersANativePublicClient) {
  EXPECT_EQ(registration_body("http://127.0.0.1:23003/callback"),
            R"({"application_type":"native","client_name":"Tarnwick",)"
            R"("grant_types":["authorization_code","refresh_token"],)"
            R"("redirect_uris":["http://127.0.0.1:23003/callback"],"response_types":["code"],)"
            R"("token_endpoint_auth_method":"none"})");
  FakeOAuthHttp http;
  // Status 201 and a body with just an id are enough; the secret then stays absent.
  http.answer("POST json", "https://as/register", 201, R"({"client_id":"new"})");
  EXPECT_EQ(register_client(http, server(), "http://127.0.0.1:1/callback"),
            (RegisteredClient{"new", std::nullopt}));
  // The same endpoint now refuses, and the OAuth error code is appended to the message.
  http.answer("POST json", "https://as/register", 400, R"({"error":"invalid_redirect_uri"})");
  EXPECT_EQ(register_client(http, server(), "x").error().message(),
            "registration was refused: invalid_redirect_uri");
  // Fails before any request, on the missing endpoint.
  EXPECT_EQ(register_client(http, server(false), "x").error().message(),
            "the authorization server offers no registration");
}

TEST(TokenRequestsTest, RevokesWhereOffered) {
  FakeOAuthHttp http;
  revoke_token(http, server(), kPublic, "rt", "refresh_token");
  ASSERT_EQ(http.requests.size(), 1u);
  // The request goes out once, with the hint unchanged and the client named as in a token request.
  EXPECT_EQ(http.requests[0],
            (FakeOAuthHttp::Request{"POST form", "https://as/revoke",
                                    "token=rt&token_type_hint=refresh_token&client_id=c1"}));
  // The same server without a revocation endpoint: the call must return without sending anything.
  ServerMetadata none = server();
  none.revocation_endpoint.reset();
  FakeOAuthHttp quiet;
  revoke_token(quiet, none, kPublic, "rt", "refresh_token");
  EXPECT_TRUE(quiet.requests.empty());
}

}  // namespace
}  // namespace tarnwick
