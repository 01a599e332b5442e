#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// An answer to one of the sign-in's own requests.
struct OAuthHttpResponse {
  std::uint16_t status = 0;
  std::string body;
};

/// The HTTP exchanges of a sign-in, made by the layer that owns the HTTP client: a GET of a
/// metadata document (Accept: application/json), and POSTs of a form
/// (application/x-www-form-urlencoded) or of JSON. The implementation decides which headers
/// go where: the user's headers and the access token only to the MCP server's origin, never
/// to an authorization server. A failure is a request that got no answer.
class OAuthHttp {
 public:
  [[nodiscard]] virtual Result<OAuthHttpResponse> get(std::string_view url) = 0;
  [[nodiscard]] virtual Result<OAuthHttpResponse> post_form(std::string_view url,
                                                            std::string_view body) = 0;
  [[nodiscard]] virtual Result<OAuthHttpResponse> post_json(std::string_view url,
                                                            std::string_view body) = 0;

 protected:
  ~OAuthHttp() = default;
};

}  // namespace tarnwick
