/*
 * Finds out where to sign in for a server that asked for a token. The path runs from the challenge
 * to the resource's metadata, from there to an issuer, and from the issuer to its own metadata;
 * where the resource has no metadata, its origin serves as the issuer. Both lookups treat
 * candidates alike: an answer outside 2xx moves on to the next URL, while a failed request or a
 * document that fails its checks ends the search.
 */
#include "auth/discovery.h"

#include <vector>

namespace tarnwick {
namespace {

bool is_success(const OAuthHttpResponse& response) {
  return response.status >= 200 && response.status <= 299;
}

// The resource metadata to use: from the challenge's URL, which must be an allowed endpoint
// or at the server's origin; else the first well-known URL that answers 2xx; else none.
Result<std::optional<ResourceMetadata>> find_resource_metadata(OAuthHttp& http,
                                                               const Url& resource_url,
                                                               const BearerChallenge& challenge) {
  std::vector<std::string> candidates;
  if (challenge.resource_metadata) {
    // A URL named by the challenge is the sole candidate. The same-origin case admits a resource
    // whose own address is not an allowed endpoint by itself; a URL that does not parse fails here
    // as well.
    auto named = parse_url(*challenge.resource_metadata);
    if (!named ||
        !(is_allowed_endpoint(*named) || url_origin(*named) == url_origin(resource_url))) {
      return fail("resource_metadata is not an https URL");
    }
    candidates.push_back(named->href());
  } else {
    candidates = resource_metadata_urls(resource_url);
  }
  for (const std::string& candidate : candidates) {
    auto response = http.get(candidate);
    if (!response) return fail(response.error());
    if (!is_success(*response)) continue;
    // The first 2xx answer decides: a bad document is an error and later candidates are not tried.
    auto metadata = parse_resource_metadata(response->body, resource_url);
    if (!metadata) return fail(metadata.error());
    return std::optional<ResourceMetadata>(std::move(*metadata));
  }
  // Not an error: discover then falls back to the resource's origin.
  return std::nullopt;
}

}  // namespace

Result<Discovery> discover(OAuthHttp& http, const Url& resource_url, std::string_view canonical_url,
                           const BearerChallenge& challenge) {
  Discovery found;
  auto resource = find_resource_metadata(http, resource_url, challenge);
  if (!resource) return fail(resource.error());
  found.resource_metadata = std::move(*resource);
  // The fallback issuer, replaced below when metadata was found.
  std::string issuer_text = url_origin(resource_url);
  if (found.resource_metadata) {
    // Metadata that exists but lists no server is an error and does not fall back to the origin;
    // the check also keeps front() from being called on an empty list.
    if (found.resource_metadata->authorization_servers.empty()) {
      return fail("the protected resource names no authorization server");
    }
    issuer_text = found.resource_metadata->authorization_servers.front();
  }
  auto issuer = parse_url(issuer_text);
  // Unlike the metadata URL, the issuer gets no same-origin exception, so the fallback origin has
  // to pass this check too.
  if (!issuer || !is_allowed_endpoint(*issuer)) {
    return fail("authorization server " + issuer_text + " is not an https URL");
  }
  auto server = find_server_metadata(http, *issuer);
  if (!server) return fail(server.error());
  found.server = std::move(*server);
  // The resource's own name for itself takes precedence; the caller's canonical URL is used only
  // when there is no metadata.
  found.resource =
      found.resource_metadata ? found.resource_metadata->resource : std::string(canonical_url);
  return found;
}

Result<ServerMetadata> find_server_metadata(OAuthHttp& http, const Url& issuer) {
  for (const std::string& candidate : server_metadata_urls(issuer)) {
    auto response = http.get(candidate);
    if (!response) return fail(response.error());
    if (!is_success(*response)) continue;
    // The issuer is passed along with the body so that the document is parsed against the server
    // it was requested for.
    return parse_server_metadata(response->body, issuer);
  }
  return fail("no authorization server metadata at " + issuer.href());
}

}  // namespace tarnwick
