/*
 * Hashes in a single EVP_Digest call, which must return 1 and report a length of exactly 32 bytes.
 */
#include <openssl/evp.h>

#include "auth/sha256.h"

namespace tarnwick {

Result<Sha256Digest> sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (::EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, ::EVP_sha256(), nullptr) !=
          1 ||
      length != digest.size()) {
    return fail("Failed to compute SHA-256");
  }
  return digest;
}

}  // namespace tarnwick
