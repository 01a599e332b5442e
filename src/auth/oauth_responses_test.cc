/*
 * Runs the token, registration and error answer parsers over literal JSON bodies and compares
 * whole structs or exact error messages.
 */
#include "auth/oauth_responses.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(TokenResponseTest, ReadsGrants) {
  struct Case {
    std::string_view body;
    TokenGrant grant;
  };
  // Beyond the plain case, these show the lenient readings: expires_in may be the string "60" or
  // the number 1.0e2, which reads as 100, and a null scope or an empty refresh_token comes out as
  // nullopt.
  const Case cases[] = {
      {R"({"access_token":"at","token_type":"Bearer","expires_in":3600,"refresh_token":"rt","scope":"a b"})",
       {"at", "rt", 3600, "a b"}},
      {R"({"access_token":"at","token_type":"bearer"})",
       {"at", std::nullopt, std::nullopt, std::nullopt}},
      {R"({"access_token":"at","token_type":"BEARER","expires_in":"60","refresh_token":""})",
       {"at", std::nullopt, 60, std::nullopt}},
      {R"({"access_token":"at","token_type":"Bearer","expires_in":1.0e2,"scope":null})",
       {"at", std::nullopt, 100, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto grant = parse_token_response(c.body);
    // Stops the test before the grant is dereferenced, and prints the parser's own message.
    ASSERT_TRUE(grant) << grant.error().message();
    EXPECT_EQ(*grant, c.grant);
  }
}

TEST(TokenResponseTest, Refusals) {
  struct Case {
    std::string_view body;
    std::string_view error;
  };
  // An empty access_token gets the same message as an absent one. The expires_in cases mark the
  // limits of the lenient reading: a negative number, a fraction and a text with a unit are all
  // refused.
  const Case cases[] = {
      {R"({"token_type":"Bearer"})", "access_token is missing"},
      {R"({"access_token":"","token_type":"Bearer"})", "access_token is missing"},
      {R"({"access_token":"at"})", "token_type is not Bearer"},
      {R"({"access_token":"at","token_type":"mac"})", "token_type is not Bearer"},
      {R"({"access_token":"at","token_type":"Bearer","expires_in":-1})",
       "expires_in is not a non-negative integer"},
      {R"({"access_token":"at","token_type":"Bearer","expires_in":"1h"})",
       "expires_in is not a non-negative integer"},
      {R"({"access_token":"at","token_type":"Bearer","expires_in":1.5})",
       "expires_in is not a non-negative integer"},
      {R"({"access_token":"at","token_type":"Bearer","refresh_token":1})",
       "refresh_token is not a string"},
      {"<html>", "token response is not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto grant = parse_token_response(c.body);
    ASSERT_FALSE(grant);
    EXPECT_EQ(grant.error().message(), c.error);
  }
}

TEST(RegistrationResponseTest, ReadsClients) {
  EXPECT_EQ(parse_registration_response(R"({"client_id":"c1","client_secret":"s"})"),
            (RegisteredClient{"c1", "s"}));
  // The unread member redirect_uris is ignored, and an absent secret stays nullopt.
  EXPECT_EQ(parse_registration_response(R"({"client_id":"c1","redirect_uris":[]})"),
            (RegisteredClient{"c1", std::nullopt}));
  // A secret alone is not enough, since client_id is the one required member.
  auto missing = parse_registration_response(R"({"client_secret":"s"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "client_id is missing");
}

TEST(OAuthErrorTest, OnlyShowableCodes) {
  EXPECT_EQ(parse_oauth_error(R"({"error":"invalid_grant","error_description":"x"})"),
            OAuthErrorCode{"invalid_grant"});
  // The raw string keeps the backslash, so the JSON parser turns \n into a real newline, 0x0A,
  // which is below the allowed range.
  EXPECT_EQ(parse_oauth_error(R"({"error":"bad\ncode"})"), std::nullopt);
  // The escape decodes to a character outside ASCII, which is above 0x7E in UTF-8.
  EXPECT_EQ(parse_oauth_error(R"({"error":"caf\u00e9"})"), std::nullopt);
  EXPECT_EQ(parse_oauth_error(R"({"error":""})"), std::nullopt);
  EXPECT_EQ(parse_oauth_error(R"({"error":3})"), std::nullopt);
  // A body that is not JSON gives nullopt and not a failure.
  EXPECT_EQ(parse_oauth_error("Forbidden"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
