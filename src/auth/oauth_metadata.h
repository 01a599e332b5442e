#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proxy_error.h"
#include "url/url.h"

namespace tarnwick {

/// The parts of protected-resource metadata (RFC 9728) that a sign-in uses.
struct ResourceMetadata {
  std::string resource;
  std::vector<std::string> authorization_servers;
  std::optional<std::vector<std::string>> scopes_supported;

  bool operator==(const ResourceMetadata&) const = default;
};

/// The parts of authorization-server metadata (RFC 8414, OpenID Connect Discovery) that a
/// sign-in uses.
struct ServerMetadata {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> registration_endpoint;
  std::optional<std::string> revocation_endpoint;
  std::optional<std::vector<std::string>> scopes_supported;
  std::optional<std::vector<std::string>> code_challenge_methods_supported;
  bool authorization_response_iss_parameter_supported = false;
  bool client_id_metadata_document_supported = false;

  bool operator==(const ServerMetadata&) const = default;
};

/// Where protected-resource metadata is looked for when a challenge names none, in order:
/// `{origin}/.well-known/oauth-protected-resource{path}`, then the same at the root.
[[nodiscard]] std::vector<std::string> resource_metadata_urls(const Url& resource_url);

/// Where the metadata of the authorization server `issuer` is looked for, in order: RFC 8414
/// with the path inserted, OpenID Connect with the path inserted, OpenID Connect with the path
/// appended (for an issuer without a path: RFC 8414, then OpenID Connect).
[[nodiscard]] std::vector<std::string> server_metadata_urls(const Url& issuer);

/// Reads protected-resource metadata fetched for `resource_url`. Fails when it is not a JSON
/// object with a string `resource` that is `resource_url` or a path prefix of it at the same
/// origin, or when a member has the wrong type.
[[nodiscard]] Result<ResourceMetadata> parse_resource_metadata(std::string_view body,
                                                               const Url& resource_url);

/// Reads authorization-server metadata fetched for `issuer_asked`. Fails when its `issuer` is
/// not the one asked, when an endpoint is missing or neither https nor http on a loopback
/// address, when `code_challenge_methods_supported` is present without "S256", or when a
/// member has the wrong type.
[[nodiscard]] Result<ServerMetadata> parse_server_metadata(std::string_view body,
                                                           const Url& issuer_asked);

/// Whether `url` may be an OAuth endpoint: https, or http on a loopback host.
[[nodiscard]] bool is_allowed_endpoint(const Url& url);

/// `scheme://host[:port]` of `url`.
[[nodiscard]] std::string url_origin(const Url& url);

}  // namespace tarnwick
