#pragma once

#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// A PKCE pair (RFC 7636): the verifier, 48 random bytes as unpadded base64url, and its S256
/// challenge.
struct PkcePair {
  std::string verifier;
  std::string challenge;
};

/// A new PKCE pair from the system's random source.
[[nodiscard]] Result<PkcePair> make_pkce_pair();

/// The S256 challenge of `verifier`: base64url(SHA-256(verifier)).
[[nodiscard]] Result<std::string> pkce_challenge(std::string_view verifier);

/// A new `state`: 32 random bytes as unpadded base64url.
[[nodiscard]] Result<std::string> make_state();

/// Whether `a` equals `b`, in a time that depends on their lengths only.
[[nodiscard]] bool equals_in_constant_time(std::string_view a, std::string_view b);

}  // namespace tarnwick
