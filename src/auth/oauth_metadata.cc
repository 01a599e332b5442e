/*
 * Builds the URLs where OAuth metadata is looked for and reads the fetched JSON bodies into
 * ResourceMetadata and ServerMetadata. Each parser reads the object, holds the member that names
 * its subject against the URL the body was fetched for, then moves the other members into the
 * result, and returns at the first failure. An absent optional member is no failure, but one of
 * the wrong type is. No state is kept between calls, so the caller must hand a parser the same URL
 * the lookup was built from.
 */
#include "auth/oauth_metadata.h"

#include <algorithm>

#include "auth/oauth_document.h"

namespace tarnwick {
namespace {

using namespace oauth_document;

// Whether `prefix` is `path` or a whole-segment prefix of it ("/a" of "/a/b", not of "/ab").
bool is_path_prefix(std::string_view prefix, std::string_view path) {
  if (!path.starts_with(prefix)) return false;
  // The test above makes sure that path starts with prefix, so when the sizes differ path is the
  // longer one and the index is in range. For path "/api/mcp", prefix "/api" passes because the
  // next character is '/', "/ap" fails on 'i', and "/" passes by its own ending slash.
  return prefix.size() == path.size() || prefix.ends_with('/') || path[prefix.size()] == '/';
}

Result<void> check_resource(std::string_view resource, const Url& resource_url) {
  auto parsed = parse_url(resource);
  if (!parsed) return fail("resource is not a URL");
  if (parsed->fragment) return fail("resource has a fragment");
  if (url_origin(*parsed) != url_origin(resource_url)) {
    return fail("resource " + std::string(resource) + " is not at the origin of the server");
  }
  const bool same = parsed->path == resource_url.path && parsed->query == resource_url.query;
  if (!same && (parsed->query || !is_path_prefix(parsed->path, resource_url.path))) {
    return fail("resource " + std::string(resource) + " does not cover the server's URL");
  }
  return {};
}

// An endpoint member: absent, or an https URL (http on a loopback host) without a fragment.
Result<std::optional<std::string>> endpoint(const JsonValue& object, std::string_view name) {
  auto text = string_member(object, name);
  // A failure and an absent member both go back unchanged, so callers can still tell them apart.
  if (!text || !*text) return text;
  auto url = parse_url(**text);
  if (!url || url->fragment || !is_allowed_endpoint(*url)) {
    return fail(std::string(name) + " is not an https URL");
  }
  return text;
}

Result<std::string> required_endpoint(const JsonValue& object, std::string_view name) {
  auto text = endpoint(object, name);
  if (!text) return fail(text.error());
  if (!*text) return fail(std::string(name) + " is missing");
  return std::move(**text);
}

Result<void> check_issuer(std::string_view issuer, const Url& issuer_asked) {
  auto parsed = parse_url(issuer);
  if (!parsed || parsed->href() != issuer_asked.href()) {
    return fail("issuer " + std::string(issuer) + " is not " + issuer_asked.href());
  }
  // The issuer equals the one asked by now, so this refuses the case where both agree on a plain
  // http URL or on one with a query.
  if (parsed->query || parsed->fragment || !is_allowed_endpoint(*parsed)) {
    return fail("issuer " + std::string(issuer) + " is not an https URL");
  }
  return {};
}

}  // namespace

std::string url_origin(const Url& url) {
  std::string out = url.scheme + "://" + url.host;
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

bool is_allowed_endpoint(const Url& url) {
  if (url.scheme == "https") return true;
  if (url.scheme != "http") return false;
  return url.host.starts_with("127.") || url.host == "[::1]" || url.host == "localhost";
}

std::vector<std::string> resource_metadata_urls(const Url& resource_url) {
  const std::string root = url_origin(resource_url) + "/.well-known/oauth-protected-resource";
  std::string suffix = resource_url.path == "/" ? "" : resource_url.path;
  if (resource_url.query) suffix += "?" + *resource_url.query;
  if (suffix.empty()) return {root};
  return {root + suffix, root};
}

std::vector<std::string> server_metadata_urls(const Url& issuer) {
  const std::string origin = url_origin(issuer);
  // Trailing slashes are cut so that "/tenant1/" does not give a double slash in the appended
  // form, and "/" ends up empty and takes the short list.
  std::string_view path = issuer.path;
  while (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) {
    return {origin + "/.well-known/oauth-authorization-server",
            origin + "/.well-known/openid-configuration"};
  }
  const std::string p(path);
  return {origin + "/.well-known/oauth-authorization-server" + p,
          origin + "/.well-known/openid-configuration" + p,
          origin + p + "/.well-known/openid-configuration"};
}

Result<ResourceMetadata> parse_resource_metadata(std::string_view body, const Url& resource_url) {
  auto object = read_object(body, "protected resource metadata");
  if (!object) return fail(object.error());
  ResourceMetadata metadata;
  auto resource = required_string(*object, "resource");
  if (!resource) return fail(resource.error());
  if (auto checked = check_resource(*resource, resource_url); !checked)
    return fail(checked.error());
  metadata.resource = std::move(*resource);
  auto servers = string_array_member(*object, "authorization_servers");
  if (!servers) return fail(servers.error());
  // An absent list becomes an empty one here, whereas scopes_supported stays nullopt when absent
  // and so differs from an empty list.
  metadata.authorization_servers = servers->value_or(std::vector<std::string>{});
  auto scopes = string_array_member(*object, "scopes_supported");
  if (!scopes) return fail(scopes.error());
  metadata.scopes_supported = std::move(*scopes);
  return metadata;
}

Result<ServerMetadata> parse_server_metadata(std::string_view body, const Url& issuer_asked) {
  auto object = read_object(body, "authorization server metadata");
  if (!object) return fail(object.error());
  ServerMetadata m;
  auto issuer = required_string(*object, "issuer");
  if (!issuer) return fail(issuer.error());
  if (auto checked = check_issuer(*issuer, issuer_asked); !checked) return fail(checked.error());
  m.issuer = std::move(*issuer);

  auto authorization = required_endpoint(*object, "authorization_endpoint");
  if (!authorization) return fail(authorization.error());
  m.authorization_endpoint = std::move(*authorization);
  auto token = required_endpoint(*object, "token_endpoint");
  if (!token) return fail(token.error());
  m.token_endpoint = std::move(*token);
  auto registration = endpoint(*object, "registration_endpoint");
  if (!registration) return fail(registration.error());
  m.registration_endpoint = std::move(*registration);
  auto revocation = endpoint(*object, "revocation_endpoint");
  if (!revocation) return fail(revocation.error());
  m.revocation_endpoint = std::move(*revocation);

  auto scopes = string_array_member(*object, "scopes_supported");
  if (!scopes) return fail(scopes.error());
  m.scopes_supported = std::move(*scopes);
  auto methods = string_array_member(*object, "code_challenge_methods_supported");
  if (!methods) return fail(methods.error());
  // An absent list is accepted, but a present one must hold exactly "S256": both [] and ["plain"]
  // reach end() and fail. The search has to come before the move below.
  if (*methods && std::ranges::find(**methods, "S256") == (*methods)->end()) {
    return fail("the authorization server does not offer PKCE with S256");
  }
  m.code_challenge_methods_supported = std::move(*methods);
  auto iss = bool_member(*object, "authorization_response_iss_parameter_supported");
  if (!iss) return fail(iss.error());
  m.authorization_response_iss_parameter_supported = iss->value_or(false);
  auto cimd = bool_member(*object, "client_id_metadata_document_supported");
  if (!cimd) return fail(cimd.error());
  m.client_id_metadata_document_supported = cimd->value_or(false);
  return m;
}

}  // namespace tarnwick
