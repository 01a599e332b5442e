/*
 * Hashes a text through a BCrypt provider opened anew for each call. Open, create, feed and finish
 * form one short-circuit chain, so the first failure skips the rest and all failures give the same
 * error.
 */
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include "auth/sha256.h"

namespace tarnwick {
namespace {

struct AlgorithmCloser {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~AlgorithmCloser() {
    // Null means the open step did not succeed, so there is nothing to close.
    if (handle != nullptr) ::BCryptCloseAlgorithmProvider(handle, 0);
  }
};
struct HashCloser {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~HashCloser() {
    if (handle != nullptr) ::BCryptDestroyHash(handle);
  }
};

}  // namespace

Result<Sha256Digest> sha256(std::string_view bytes) {
  Sha256Digest digest{};
  AlgorithmCloser algorithm;
  // Declared after the algorithm and so destroyed before it: the hash goes first, then the
  // provider it was made from.
  HashCloser hash;
  // The inputs are short texts, far below ULONG's range.
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(
          ::BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0)) ||
      !BCRYPT_SUCCESS(::BCryptHashData(hash.handle,
                                       reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                       static_cast<ULONG>(bytes.size()), 0)) ||
      !BCRYPT_SUCCESS(
          ::BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    return fail("Failed to compute SHA-256");
  }
  return digest;
}

}  // namespace tarnwick
