/*
 * Runs discover against a scripted FakeOAuthHttp, so no network is touched. Each table row gives
 * the documents that exist, the URLs that must be asked in order, and either success or an exact
 * error text. The search goes from the challenge's metadata URL, or else the well-known resource
 * documents, to the authorization server they name, and then to that server's own metadata. Since
 * the fake answers 404 for a URL it was not told about, a row lists only the documents that exist.
 * A second test covers a request that gets no answer.
 */
#include "auth/discovery.h"

#include <gtest/gtest.h>

#include "auth/fake_oauth_http.h"

namespace tarnwick {
namespace {

// The issuer matches the entry in kResource to the character, slash included; the row with another
// issuer shows the failure when they differ.
constexpr std::string_view kServer =
    R"({"issuer":"https://as.example/","authorization_endpoint":"https://as.example/authorize",
        "token_endpoint":"https://as.example/token"})";
constexpr std::string_view kResource =
    R"({"resource":"https://mcp.example/mcp","authorization_servers":["https://as.example/"]})";

struct DiscoveryCase {
  std::string_view name;
  std::optional<std::string> resource_metadata;  // of the challenge
  std::vector<std::tuple<std::string, std::uint16_t, std::string_view>> answers;  // GET url
  // Compared as a whole list, so an extra, missing or reordered request fails the row.
  std::vector<std::string> asked;
  std::string_view error;  // empty: found https://as.example/
  // The default is the value inside kResource. The row without resource metadata expects the
  // caller's own string back, trailing slash and all.
  std::string_view resource = "https://mcp.example/mcp";
};

TEST(DiscoveryTest, FindsTheServerInOrder) {
  // The well-known part goes before the resource's path: /mcp becomes
  // /.well-known/oauth-protected-resource/mcp. The root form drops the path and is asked second.
  const std::string prm_path = "https://mcp.example/.well-known/oauth-protected-resource/mcp";
  const std::string prm_root = "https://mcp.example/.well-known/oauth-protected-resource";
  const std::string as_oauth = "https://as.example/.well-known/oauth-authorization-server";
  const std::string as_oidc = "https://as.example/.well-known/openid-configuration";
  const std::string own_oauth = "https://mcp.example/.well-known/oauth-authorization-server";
  const DiscoveryCase cases[] = {
      {"the challenge's metadata",
       "https://mcp.example/meta",
       {{"https://mcp.example/meta", 200, kResource}, {as_oauth, 200, kServer}},
       {"https://mcp.example/meta", as_oauth},
       ""},
      {"the path's well-known metadata",
       std::nullopt,
       {{prm_path, 200, kResource}, {as_oauth, 200, kServer}},
       {prm_path, as_oauth},
       ""},
      {"the root's, then OpenID",
       std::nullopt,
       {{prm_root, 200, kResource}, {as_oidc, 200, kServer}},
       {prm_path, prm_root, as_oauth, as_oidc},
       ""},
      {"no resource metadata: the server's origin",
       std::nullopt,
       {{own_oauth, 200,
         R"({"issuer":"https://mcp.example","authorization_endpoint":"https://mcp.example/a","token_endpoint":"https://mcp.example/t"})"}},
       {prm_path, prm_root, own_oauth},
       "",
       "https://mcp.example/mcp/"},
      {"no server metadata",
       std::nullopt,
       {{prm_path, 200, kResource}},
       {prm_path, as_oauth, as_oidc},
       "no authorization server metadata at https://as.example/"},
      {"a resource for another server",
       std::nullopt,
       {{prm_path, 200,
         R"({"resource":"https://mcp.example/other","authorization_servers":["https://as.example/"]})"}},
       {prm_path},
       "resource https://mcp.example/other does not cover the server's URL"},
      {"metadata for another issuer",
       std::nullopt,
       {{prm_path, 200, kResource},
        {as_oauth, 200,
         R"({"issuer":"https://evil.example/","authorization_endpoint":"https://as.example/a","token_endpoint":"https://as.example/t"})"}},
       {prm_path, as_oauth},
       "issuer https://evil.example/ is not https://as.example/"},
      {"a plain http authorization server",
       std::nullopt,
       {{prm_path, 200,
         R"({"resource":"https://mcp.example/mcp","authorization_servers":["http://as.example/"]})"}},
       {prm_path},
       "authorization server http://as.example/ is not an https URL"},
      {"no authorization server named",
       std::nullopt,
       {{prm_path, 200, R"({"resource":"https://mcp.example/mcp"})"}},
       {prm_path},
       "the protected resource names no authorization server"},
      {"a challenge naming a plain http document elsewhere",
       "http://elsewhere.example/meta",
       {},
       {},
       "resource_metadata is not an https URL"},
  };
  const Url url = *parse_url("https://mcp.example/mcp");
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each row keeps answers and recorded requests from leaking into the next.
    FakeOAuthHttp http;
    for (const auto& [u, status, body] : c.answers)
      http.answer("GET", u, status, std::string(body));
    BearerChallenge challenge;
    challenge.resource_metadata = c.resource_metadata;
    // The third argument ends in a slash and `url` does not, so found->resource shows whether it
    // came from the document (/mcp) or from the caller (/mcp/).
    auto found = discover(http, url, "https://mcp.example/mcp/", challenge);
    std::vector<std::string> asked;
    for (const auto& request : http.requests) asked.push_back(request.url);
    // Checked before the outcome, so failing rows also prove where the search stopped: a resource
    // for another server ends it after one request.
    EXPECT_EQ(asked, c.asked);
    if (c.error.empty()) {
      ASSERT_TRUE(found) << found.error().message();
      EXPECT_EQ(found->resource, c.resource);
      // Only the scheme is compared, because the rows use different token endpoints.
      EXPECT_EQ(found->server.token_endpoint.substr(0, 8), "https://");
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().message(), c.error);
    }
  }
}

// Unlike a 404, which lets the search move on, a request without an answer ends it, and the HTTP
// layer's message comes out unchanged.
TEST(DiscoveryTest, AnUnreachableDocumentFails) {
  FakeOAuthHttp http;
  http.unreachable("https://mcp.example/.well-known/oauth-protected-resource/mcp");
  auto found = discover(http, *parse_url("https://mcp.example/mcp"), "https://mcp.example/mcp", {});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "Failed to connect");
}

}  // namespace
}  // namespace tarnwick
