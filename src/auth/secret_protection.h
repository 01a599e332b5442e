#pragma once

#include <string>
#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// How a secret (a token, a client secret, a PKCE verifier) is written into a store file. On
/// Windows it is a `CryptProtectData` blob of the current user, in base64; on Linux, where the
/// file's mode keeps others out, the secret itself.
[[nodiscard]] Result<std::string> protect_secret(std::string_view secret);

/// The secret of a protect_secret text; fails for a text it did not make (another user's
/// blob, a damaged file).
[[nodiscard]] Result<std::string> unprotect_secret(std::string_view text);

}  // namespace tarnwick
