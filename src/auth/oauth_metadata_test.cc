/*
 * Tests the order of the metadata lookup URLs and what the two metadata parsers accept and refuse.
 * The URL test compares whole lists, so a change of order fails as well as a change of text. The
 * parser tests run tables of JSON bodies against one fixed URL and compare the exact error
 * message, where an empty message stands for acceptance. Rewording an error in the parsers
 * therefore means changing these tables too.
 */
#include "auth/oauth_metadata.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Dereferences the parse result without a check, so it is only for literals that are known to
// parse.
Url url(std::string_view text) {
  return *parse_url(text);
}

TEST(MetadataUrlsTest, WellKnownOrder) {
  using Urls = std::vector<std::string>;
  // The port belongs to the origin and stays in both URLs, and the form with the path comes before
  // the root form.
  EXPECT_EQ(resource_metadata_urls(url("https://h:8443/a/mcp")),
            (Urls{"https://h:8443/.well-known/oauth-protected-resource/a/mcp",
                  "https://h:8443/.well-known/oauth-protected-resource"}));
  // A path of "/" gives one entry, not a second one that differs only by a trailing slash.
  EXPECT_EQ(resource_metadata_urls(url("https://h/")),
            (Urls{"https://h/.well-known/oauth-protected-resource"}));
  // The query follows the path into the first URL and is left out of the root one.
  EXPECT_EQ(resource_metadata_urls(url("https://h/mcp?t=1")),
            (Urls{"https://h/.well-known/oauth-protected-resource/mcp?t=1",
                  "https://h/.well-known/oauth-protected-resource"}));
  // An issuer with a path has three candidates; only the last keeps the path in front of the
  // well-known part.
  EXPECT_EQ(server_metadata_urls(url("https://auth.example/tenant1")),
            (Urls{"https://auth.example/.well-known/oauth-authorization-server/tenant1",
                  "https://auth.example/.well-known/openid-configuration/tenant1",
                  "https://auth.example/tenant1/.well-known/openid-configuration"}));
  // The single slash is trimmed to an empty path, so the two OpenID Connect forms would be the
  // same URL and just one is listed.
  EXPECT_EQ(server_metadata_urls(url("http://127.0.0.1:9000/")),
            (Urls{"http://127.0.0.1:9000/.well-known/oauth-authorization-server",
                  "http://127.0.0.1:9000/.well-known/openid-configuration"}));
}

TEST(ResourceMetadataTest, ReadsAndChecksTheResource) {
  const Url mcp = url("https://h/api/mcp");
  // The body also has bearer_methods_supported, which the parser does not read, to show that
  // further members do no harm.
  auto metadata = parse_resource_metadata(
      R"({"resource":"https://h/api/mcp","authorization_servers":["https://as/"],
          "scopes_supported":["a","b"],"bearer_methods_supported":["header"]})",
      mcp);
  ASSERT_TRUE(metadata) << metadata.error().message();
  // The defaulted operator== compares every field at once, including that scopes_supported is
  // present.
  EXPECT_EQ(
      *metadata,
      (ResourceMetadata{"https://h/api/mcp", {"https://as/"}, std::vector<std::string>{"a", "b"}}));
  struct Case {
    std::string_view body;
    std::string_view error;  // empty: accepted
  };
  // The accepted bodies name a parent path, the root, and the same URL with an upper-case host and
  // the default port, which parsing evens out. "/ap" shares characters but not a whole segment
  // with "/api/mcp", and "/api/mcp/x" is longer than the server's path. A different scheme counts
  // as a different origin. The last two bodies tell JSON of the wrong kind from text that is not
  // JSON, and both get the same message.
  const Case cases[] = {
      {R"({"resource":"https://h/api"})", ""},
      {R"({"resource":"https://h/"})", ""},
      {R"({"resource":"https://H:443/api/mcp"})", ""},
      {R"({"resource":"https://h/ap"})", "resource https://h/ap does not cover the server's URL"},
      {R"({"resource":"https://h/api/mcp/x"})",
       "resource https://h/api/mcp/x does not cover the server's URL"},
      {R"({"resource":"https://h/api?x"})",
       "resource https://h/api?x does not cover the server's URL"},
      {R"({"resource":"https://other/api/mcp"})",
       "resource https://other/api/mcp is not at the origin of the server"},
      {R"({"resource":"http://h/api/mcp"})",
       "resource http://h/api/mcp is not at the origin of the server"},
      {R"({"resource":"https://h/api/mcp#f"})", "resource has a fragment"},
      {R"({"resource":"not a url"})", "resource is not a URL"},
      {R"({"authorization_servers":["https://as/"]})", "resource is missing"},
      {R"({"resource":7})", "resource is not a string"},
      {R"({"resource":"https://h/","authorization_servers":"https://as/"})",
       "authorization_servers is not an array of strings"},
      {R"({"resource":"https://h/","scopes_supported":[1]})",
       "scopes_supported is not an array of strings"},
      {R"(["resource"])", "protected resource metadata is not a JSON object"},
      {"{", "protected resource metadata is not a JSON object"},
  };
  for (const Case& c : cases) {
    // Adds the body to any failure message, since the cases share the same assertion lines.
    SCOPED_TRACE(c.body);
    auto parsed = parse_resource_metadata(c.body, mcp);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << parsed.error().message();
    } else {
      // ASSERT rather than EXPECT, because error() below is meaningful only for a failed parse. It
      // leaves the whole test, so later cases do not run after such a failure.
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message(), c.error);
    }
  }
}

TEST(ServerMetadataTest, ReadsAServer) {
  // The issuer and every endpoint use http, which passes only because the host is a loopback
  // address. response_types_supported is another member the parser does not read.
  auto metadata = parse_server_metadata(
      R"({"issuer":"http://127.0.0.1:9000/","authorization_endpoint":"http://127.0.0.1:9000/authorize",
          "token_endpoint":"http://127.0.0.1:9000/token","registration_endpoint":"http://127.0.0.1:9000/register",
          "revocation_endpoint":"http://127.0.0.1:9000/revoke","scopes_supported":["mcp","offline_access"],
          "code_challenge_methods_supported":["S256"],"response_types_supported":["code"],
          "authorization_response_iss_parameter_supported":true})",
      url("http://127.0.0.1:9000/"));
  ASSERT_TRUE(metadata) << metadata.error().message();
  EXPECT_EQ(metadata->issuer, "http://127.0.0.1:9000/");
  EXPECT_EQ(metadata->authorization_endpoint, "http://127.0.0.1:9000/authorize");
  EXPECT_EQ(metadata->token_endpoint, "http://127.0.0.1:9000/token");
  // This field is an optional, so the comparison also fails when the member was dropped.
  EXPECT_EQ(metadata->registration_endpoint, "http://127.0.0.1:9000/register");
  EXPECT_EQ(metadata->revocation_endpoint, "http://127.0.0.1:9000/revoke");
  EXPECT_EQ(metadata->scopes_supported, (std::vector<std::string>{"mcp", "offline_access"}));
  EXPECT_TRUE(metadata->authorization_response_iss_parameter_supported);
  // The body leaves this member out, so the expectation covers the default of false.
  EXPECT_FALSE(metadata->client_id_metadata_document_supported);
}

TEST(ServerMetadataTest, Refusals) {
  struct Case {
    std::string_view body;
    std::string_view error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"issuer":"https://as","authorization_endpoint":"https://as/a","token_endpoint":"https://as/t"})",
       ""},
      {R"({"issuer":"https://as/","authorization_endpoint":"http://localhost:1/a","token_endpoint":"http://[::1]/t","code_challenge_methods_supported":["plain","S256"]})",
       ""},
      {R"({"issuer":"https://evil/","authorization_endpoint":"https://as/a","token_endpoint":"https://as/t"})",
       "issuer https://evil/ is not https://as/"},
      {R"({"issuer":"https://as/x","authorization_endpoint":"https://as/a","token_endpoint":"https://as/t"})",
       "issuer https://as/x is not https://as/"},
      {R"({"authorization_endpoint":"https://as/a","token_endpoint":"https://as/t"})",
       "issuer is missing"},
      {R"({"issuer":"https://as/","token_endpoint":"https://as/t"})",
       "authorization_endpoint is missing"},
      {R"({"issuer":"https://as/","authorization_endpoint":"https://as/a"})",
       "token_endpoint is missing"},
      {R"({"issuer":"https://as/","authorization_endpoint":"http://as/a","token_endpoint":"https://as/t"})",
       "authorization_endpoint is not an https URL"},
      {R"({"issuer":"https://as/","authorization_endpoint":"https://as/a","token_endpoint":"http://10.0.0.1/t"})",
       "token_endpoint is not an https URL"},
      {R"({"issuer":"https://as/","authorization_endpoint":"https://as/a#x","token_endpoint":"https://as/t"})",
       "authorization_endpoint is not an https URL"},
      {R"({"issuer":"https://as/","authorization_endpoint":"https://as/a","token_endpoint":"https://as/t","registration_endpoint":"ftp://as/r"})",
       "registration_endpoint is not an https URL"},
      {R"({"issuer":"https://as/","authorization_endpoint":"https://as/a","token_endpoint":"https://as/t","code_challenge_methods_supported":["plain"]})",
       "the authorization server does not offer PKCE with S256"},
      {R"({"issuer":"https://as/","authorization_endpoint":"https://as/a","token_endpoint":"https://as/t","code_challenge_methods_supported":[]})",
       "the authorization server does not offer PKCE with S256"},
      {R"({"issuer":"https://as/","authorization_endpoint":"https://as/a","token_endpoint":"https://as/t","authorization_response_iss_parameter_supported":"yes"})",
       "authorization_response_iss_parameter_supported is not a boolean"},
      {"[]", "authorization server metadata is not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto parsed = parse_server_metadata(c.body, url("https://as/"));
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << parsed.error().message();
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message(), c.error);
    }
  }
  // An issuer served over plain http elsewhere than on a loopback address is refused too.
  auto plain = parse_server_metadata(
      R"({"issuer":"http://as/","authorization_endpoint":"https://as/a","token_endpoint":"https://as/t"})",
      url("http://as/"));
  // The issuer here equals the one asked, so the comparison passes and the refusal comes from the
  // scheme check that follows it, as the message shows.
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), "issuer http://as/ is not an https URL");
}

}  // namespace
}  // namespace tarnwick
