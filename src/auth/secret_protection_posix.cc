/*
 * Passes secrets through unchanged in both directions, so neither function fails here.
 */
#include "auth/secret_protection.h"

namespace tarnwick {

Result<std::string> protect_secret(std::string_view secret) {
  return std::string(secret);
}

Result<std::string> unprotect_secret(std::string_view text) {
  return std::string(text);
}

}  // namespace tarnwick
