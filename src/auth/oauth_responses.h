#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// A client registered by dynamic registration (RFC 7591).
struct RegisteredClient {
  std::string client_id;
  std::optional<std::string> client_secret;

  bool operator==(const RegisteredClient&) const = default;
};

/// What a token endpoint gives (RFC 6749 section 5.1).
struct TokenGrant {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> scope;

  bool operator==(const TokenGrant&) const = default;
};

/// An OAuth error answer (RFC 6749 section 5.2): its `error` code.
struct OAuthErrorCode {
  std::string error;

  bool operator==(const OAuthErrorCode&) const = default;
};

/// Reads a registration answer; fails without a `client_id`.
[[nodiscard]] Result<RegisteredClient> parse_registration_response(std::string_view body);

/// Reads a token answer; fails without an `access_token` or with a `token_type` other than
/// Bearer (any case).
[[nodiscard]] Result<TokenGrant> parse_token_response(std::string_view body);

/// The `error` code of an OAuth error answer, when the body is one and the code is made of
/// the characters RFC 6749 allows (so it may be shown); nullopt otherwise.
[[nodiscard]] std::optional<OAuthErrorCode> parse_oauth_error(std::string_view body);

/// Whether `code` is a non-empty text of %x20-21 / %x23-5B / %x5D-7E (RFC 6749 `error`).
[[nodiscard]] bool is_valid_error_code(std::string_view code);

}  // namespace tarnwick
