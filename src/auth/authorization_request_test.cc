/*
 * Checks the authorization URL, the form encoding and the choice of scope against fixed expected
 * texts. The URLs are compared whole, so the order of the parameters is part of what is tested.
 */
#include "auth/authorization_request.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(AuthorizationUrlTest, AddsEveryParameterFormEncoded) {
  AuthorizationRequest request{"https://as/authorize",
                               "client 1",
                               "http://127.0.0.1:23003/callback",
                               "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
                               "st_-",
                               "mcp offline_access",
                               "https://h/mcp"};
  EXPECT_EQ(authorization_url(request),
            "https://as/authorize?response_type=code&client_id=client+1"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A23003%2Fcallback"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&code_challenge_method=S256&state=st_-&scope=mcp+offline_access"
            "&resource=https%3A%2F%2Fh%2Fmcp");
  // With the scope cleared, the parameter is left out rather than sent empty, and the endpoint's
  // own query stays in front, joined by "&".
  request.scope.clear();
  request.authorization_endpoint = "https://as/authorize?tenant=a";
  EXPECT_EQ(authorization_url(request),
            "https://as/authorize?tenant=a&response_type=code&client_id=client+1"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A23003%2Fcallback"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&code_challenge_method=S256&state=st_-&resource=https%3A%2F%2Fh%2Fmcp");
}

TEST(FormEncodingTest, RoundTrips) {
  const Pairs pairs = {{"a b", "c&d=e"}, {"é", "+%"}, {"", ""}, {"*-._", "~"}};
  const std::string text = form_encode(pairs);
  // The empty pair still gives a bare "=", and "~" is encoded although "*-._" are not.
  EXPECT_EQ(text, "a+b=c%26d%3De&%C3%A9=%2B%25&=&*-._=%7E");
  EXPECT_EQ(form_decode(text), pairs);
  // Input the encoder would not write: empty pieces vanish, a missing "=" gives an empty value, a
  // second "=" stays in the value, and the malformed "%zz" is kept as it stands.
  EXPECT_EQ(form_decode("&&a&b=&=c&d=e=f&%zz=1"),
            (Pairs{{"a", ""}, {"b", ""}, {"", "c"}, {"d", "e=f"}, {"%zz", "1"}}));
}

// Each case fills ScopeChoice in the order of its fields: challenge, resource, server, previous.
TEST(ChooseScopeTest, Rules) {
  using Scopes = std::optional<std::vector<std::string>>;
  struct Case {
    std::string_view name;
    ScopeChoice choice;
    std::string_view scope;
  };
  // The list also holds "mcp", to show that the server's other scopes are not asked for: only
  // "offline_access" is taken from it.
  const Scopes offline = std::vector<std::string>{"mcp", "offline_access"};
  const Case cases[] = {
      {"nothing", {}, ""},
      {"the challenge's", {"read write", Scopes{{"x"}}, std::nullopt, std::nullopt}, "read write"},
      {"the resource's", {std::nullopt, Scopes{{"x", "y"}}, std::nullopt, std::nullopt}, "x y"},
      {"offline access when listed",
       {std::nullopt, std::nullopt, offline, std::nullopt},
       "offline_access"},
      {"once each",
       {"a  offline_access a", std::nullopt, offline, std::nullopt},
       "a offline_access"},
      {"step-up adds to what was asked",
       {"b c", Scopes{{"x"}}, offline, "a b offline_access"},
       "a b offline_access c"},
      {"step-up without a scope keeps what was asked", {std::nullopt, Scopes{{"x"}}, {}, "a"}, "a"},
  };
  // SCOPED_TRACE puts the case's name in a failure's output, which the shared EXPECT_EQ line could
  // not tell apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_scope(c.choice), c.scope);
  }
}

}  // namespace
}  // namespace tarnwick
