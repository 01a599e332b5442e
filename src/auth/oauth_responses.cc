/*
 * Reads the JSON answers of OAuth registration and token endpoints into plain structs, and picks
 * the code out of an error answer. The two success parsers stop at the first bad member and pass
 * its error on, while the error parser gives nullopt for whatever it cannot use.
 */
#include "auth/oauth_responses.h"

#include "auth/oauth_document.h"
#include "base/ascii.h"

namespace tarnwick {

using namespace oauth_document;

Result<RegisteredClient> parse_registration_response(std::string_view body) {
  auto object = read_object(body, "registration response");
  if (!object) return fail(object.error());
  RegisteredClient client;
  auto id = required_string(*object, "client_id");
  if (!id) return fail(id.error());
  client.client_id = std::move(*id);
  auto secret = string_member(*object, "client_secret");
  if (!secret) return fail(secret.error());
  client.client_secret = std::move(*secret);
  return client;
}

Result<TokenGrant> parse_token_response(std::string_view body) {
  auto object = read_object(body, "token response");
  if (!object) return fail(object.error());
  TokenGrant grant;
  auto access = required_string(*object, "access_token");
  if (!access) return fail(access.error());
  grant.access_token = std::move(*access);
  auto type = string_member(*object, "token_type");
  if (!type) return fail(type.error());
  // The member must be present; "bearer" and "BEARER" both pass.
  if (!*type || !equals_ignoring_ascii_case(**type, "bearer")) {
    return fail("token_type is not Bearer");
  }
  auto refresh = string_member(*object, "refresh_token");
  if (!refresh) return fail(refresh.error());
  // An empty refresh token is treated like an absent one, so a grant never holds an empty string
  // there.
  if (*refresh && !(*refresh)->empty()) grant.refresh_token = std::move(*refresh);
  auto expires = count_member(*object, "expires_in");
  if (!expires) return fail(expires.error());
  grant.expires_in = *expires;
  auto scope = string_member(*object, "scope");
  if (!scope) return fail(scope.error());
  grant.scope = std::move(*scope);
  return grant;
}

bool is_valid_error_code(std::string_view code) {
  if (code.empty()) return false;
  for (const char ch : code) {
    // As an unsigned value a UTF-8 byte such as 0xC3 is 195 and fails the upper bound, whether or
    // not char is signed.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

std::optional<OAuthErrorCode> parse_oauth_error(std::string_view body) {
  auto object = read_object(body, "error response");
  if (!object) return std::nullopt;
  auto error = string_member(*object, "error");
  // The code is checked before it is moved out, so an OAuthErrorCode made here always has a valid
  // code.
  if (!error || !*error || !is_valid_error_code(**error)) return std::nullopt;
  return OAuthErrorCode{std::move(**error)};
}

}  // namespace tarnwick
