#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "auth/oauth_http.h"
#include "auth/oauth_metadata.h"
#include "auth/oauth_responses.h"
#include "auth/store_entry.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// Why a token request failed. `invalid_grant` and `invalid_client` are told apart, as they
/// drop the tokens or the registration; every other failure keeps both. `reason` holds no
/// secret: an OAuth error code, a status, or a transport failure's message.
struct TokenFailure {
  enum class Kind { InvalidGrant, InvalidClient, Other };
  Kind kind = Kind::Other;
  std::string reason;

  bool operator==(const TokenFailure&) const = default;
};

using TokenResult = std::expected<TokenGrant, TokenFailure>;

/// The body of a dynamic registration (RFC 7591) of a native public client.
[[nodiscard]] std::string registration_body(std::string_view redirect_uri);

/// Registers a client at the server's registration endpoint (which it must have).
[[nodiscard]] Result<RegisteredClient> register_client(OAuthHttp& http,
                                                       const ServerMetadata& server,
                                                       std::string_view redirect_uri);

/// Redeems an authorization code (with its PKCE verifier) at the token endpoint.
[[nodiscard]] TokenResult redeem_code(OAuthHttp& http, const ServerMetadata& server,
                                      const StoredClient& client, std::string_view code,
                                      std::string_view verifier, std::string_view redirect_uri,
                                      std::string_view resource);

/// Asks the token endpoint for new tokens with a refresh token.
[[nodiscard]] TokenResult refresh_tokens(OAuthHttp& http, const ServerMetadata& server,
                                         const StoredClient& client, std::string_view refresh_token,
                                         std::string_view resource);

/// Asks the revocation endpoint (RFC 7009), when the server has one, to revoke `token`;
/// its answer is not awaited beyond the exchange and does not matter.
void revoke_token(OAuthHttp& http, const ServerMetadata& server, const StoredClient& client,
                  std::string_view token, std::string_view token_type_hint);

}  // namespace tarnwick
