#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/oauth_http.h"
#include "base/proxy_error.h"
#include "http/http_client.h"
#include "url/url.h"

namespace tarnwick {

/// The sign-in's HTTP exchanges over an HTTP client of its own, so the callback thread never
/// shares the transport's connections; one exchange at a time. The user's headers go only
/// with look-ups at the MCP server's origin, never to an authorization server elsewhere.
/// Metadata look-ups follow redirects (the client keeps headers to their origin); token and
/// registration requests do not, so a code, verifier or refresh token never moves on.
class OAuthHttpClient final : public OAuthHttp {
 public:
  /// A client with the overall deadline of `timeout_seconds` per request. `resource` is the
  /// MCP server's URL; `origin_headers` are header lines for its origin.
  [[nodiscard]] static Result<std::unique_ptr<OAuthHttpClient>> create(
      std::uint64_t timeout_seconds, const Url& resource, std::vector<std::string> origin_headers);

  [[nodiscard]] Result<OAuthHttpResponse> get(std::string_view url) override;
  [[nodiscard]] Result<OAuthHttpResponse> post_form(std::string_view url,
                                                    std::string_view body) override;
  [[nodiscard]] Result<OAuthHttpResponse> post_json(std::string_view url,
                                                    std::string_view body) override;

 private:
  OAuthHttpClient(std::unique_ptr<HttpClient> client, std::string origin,
                  std::vector<std::string> origin_headers)
      : client_(std::move(client)),
        origin_(std::move(origin)),
        origin_headers_(std::move(origin_headers)) {}
  Result<OAuthHttpResponse> send(HttpRequest::Method method, std::string_view url,
                                 std::string_view body);

  std::mutex mutex_;
  std::unique_ptr<HttpClient> client_;
  std::string origin_;
  std::vector<std::string> origin_headers_;
};

}  // namespace tarnwick
