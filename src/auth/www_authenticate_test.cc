#include "auth/www_authenticate.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

TEST(ParseWwwAuthenticateTest, ReadsChallenges) {
  struct Case {
    std::string_view value;
    std::vector<AuthChallenge> challenges;
  };
  const Case cases[] = {
      {"Bearer", {{"bearer", std::nullopt, {}}}},
      {R"(Bearer resource_metadata="https://h/.well-known/oauth-protected-resource/mcp")",
       {{"bearer", std::nullopt,
         Params{{"resource_metadata", "https://h/.well-known/oauth-protected-resource/mcp"}}}}},
      {R"(Bearer error="insufficient_scope", scope="read write", Realm=x)",
       {{"bearer", std::nullopt,
         Params{{"error", "insufficient_scope"}, {"scope", "read write"}, {"realm", "x"}}}}},
      {R"(Basic realm="a, b", Bearer realm="c")",
       {{"basic", std::nullopt, Params{{"realm", "a, b"}}},
        {"bearer", std::nullopt, Params{{"realm", "c"}}}}},
      {"Negotiate abc+/==, BEARER scope = x",
       {{"negotiate", "abc+/==", {}}, {"bearer", std::nullopt, Params{{"scope", "x"}}}}},
      {R"(Bearer realm="q\"uo\\te")", {{"bearer", std::nullopt, Params{{"realm", "q\"uo\\te"}}}}},
      {" , Bearer ,, realm=x ,", {{"bearer", std::nullopt, Params{{"realm", "x"}}}}},
      {"Basic, Bearer", {{"basic", std::nullopt, {}}, {"bearer", std::nullopt, {}}}},
      {"Bearer a=b, Basic c=", {{"bearer", std::nullopt, Params{{"a", "b"}}}, {"basic", "c=", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto parsed = parse_www_authenticate(c.value);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, c.challenges);
  }
}

TEST(ParseWwwAuthenticateTest, RefusesMalformedValues) {
  struct Case {
    std::string_view value;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "expected a challenge at offset 0"},
      {"  ,", "expected a challenge at offset 3"},
      {"Bearer realm=\"open", "unterminated quoted string at offset 18"},
      {"Bearer a=b, realm=", "expected a token or a quoted string at offset 18"},
      {"Bearer realm=, scope=x", "expected a space after the scheme at offset 20"},
      {"Bearer realm=x scope=y", "expected a comma at offset 15"},
      {"Bearer scope=a, scope=b", "parameter given twice at offset 23"},
      {"Bearer SCOPE=a, scope=b", "parameter given twice at offset 23"},
      {"Bearer realm=\"a\x01\"", "invalid character in a quoted string at offset 15"},
      {"Bearer realm=\"a\\\x7f\"", "invalid quoted pair at offset 15"},
      {"Bearer abc def", "expected a comma after the token68 at offset 11"},
      {"Bearer\"x\"", "expected a space after the scheme at offset 6"},
      {"=x", "expected an authentication scheme at offset 0"},
      {"Bearer @", "expected a token68 or a parameter at offset 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto parsed = parse_www_authenticate(c.value);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

TEST(FindBearerChallengeTest, TakesTheFirstBearerOfAnyField) {
  const std::vector<std::string> fields = {
      "Bearer realm=\"unclosed",  // passed over
      R"(Basic realm="x")",
      R"(Bearer error="insufficient_scope", scope="a b", resource_metadata="https://h/m")",
      "Bearer scope=later",
  };
  EXPECT_EQ(find_bearer_challenge(fields),
            (BearerChallenge{"https://h/m", "a b", "insufficient_scope"}));
  const std::vector<std::string> none = {"Basic realm=x", "Digest a=b"};
  EXPECT_EQ(find_bearer_challenge(none), std::nullopt);
  EXPECT_EQ(find_bearer_challenge(std::vector<std::string>{"Bearer"}), BearerChallenge{});
}

}  // namespace
}  // namespace tarnwick
