#pragma once

#include <optional>
#include <string>

#include "auth/oauth_http.h"
#include "auth/oauth_metadata.h"
#include "auth/www_authenticate.h"
#include "base/proxy_error.h"
#include "url/url.h"

namespace tarnwick {

/// What discovery found for a server that challenged: its protected-resource metadata (when
/// it has any), its authorization server, and the `resource` that tokens are asked for.
struct Discovery {
  std::optional<ResourceMetadata> resource_metadata;
  ServerMetadata server;
  std::string resource;

  bool operator==(const Discovery&) const = default;
};

/// Finds the authorization server of `resource_url` after `challenge`: the protected-resource
/// metadata the challenge names (else at the well-known URLs, path first), its first
/// authorization server (else the server's own origin), and that server's metadata at the
/// well-known URLs in order. A URL that answers other than 2xx is passed over; a document that
/// fails its checks ends discovery with the check's reason.
[[nodiscard]] Result<Discovery> discover(OAuthHttp& http, const Url& resource_url,
                                         std::string_view canonical_url,
                                         const BearerChallenge& challenge);

/// The metadata of the authorization server `issuer`, from the well-known URLs in order.
[[nodiscard]] Result<ServerMetadata> find_server_metadata(OAuthHttp& http, const Url& issuer);

}  // namespace tarnwick
