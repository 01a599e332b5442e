#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

/// The parameters of an authorization request: code flow with PKCE S256 (RFC 6749, RFC 7636),
/// `resource` of RFC 8707.
struct AuthorizationRequest {
  std::string authorization_endpoint;  // an https URL with no fragment, maybe with a query
  std::string client_id;
  std::string redirect_uri;
  std::string code_challenge;
  std::string state;
  std::string scope;  // space-separated; empty for none
  std::string resource;
};

/// The URL the browser opens: the endpoint with response_type, client_id, redirect_uri,
/// code_challenge, code_challenge_method, state, scope (when not empty) and resource added to
/// its query, form-encoded.
[[nodiscard]] std::string authorization_url(const AuthorizationRequest& request);

/// `pairs` as application/x-www-form-urlencoded text (the WHATWG URL Standard's serializer),
/// for query strings and token request bodies.
[[nodiscard]] std::string form_encode(std::span<const std::pair<std::string, std::string>> pairs);

/// The pairs of an application/x-www-form-urlencoded text: split at "&", then at the first
/// "=", "+" read as a space and %XX decoded; empty pieces skipped.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> form_decode(std::string_view text);

/// What the scope of a sign-in is chosen from.
struct ScopeChoice {
  std::optional<std::string> challenge_scope;               // the challenge's `scope`
  std::optional<std::vector<std::string>> resource_scopes;  // resource metadata
  std::optional<std::vector<std::string>> server_scopes;    // server metadata
  std::optional<std::string> previous_scope;                // for a step-up: asked before
};

/// The scope to ask for: the challenge's, else the resource's `scopes_supported`, else none;
/// for a step-up the union of what was asked before and the challenge's; then
/// `offline_access` when the server lists it. Space-separated, each scope once, in order of
/// appearance; empty for none.
[[nodiscard]] std::string choose_scope(const ScopeChoice& choice);

}  // namespace tarnwick
