/*
 * Makes the random verifier and state for a sign-in, derives the S256 challenge, and compares
 * secrets without an early exit. Random and digest failures are passed to the caller, so no value
 * is made from a buffer that was not filled.
 */
#include "auth/pkce.h"

#include <array>
#include <cstdint>

#include "base/base64.h"
#include "auth/sha256.h"
#include "auth/system_random.h"

namespace tarnwick {
namespace {

// 48 bytes encode to 64 characters, within the 43 to 128 that RFC 7636 allows for a verifier.
constexpr std::size_t kVerifierBytes = 48;
constexpr std::size_t kStateBytes = 32;

template <std::size_t N>
Result<std::string> random_text() {
  std::array<std::uint8_t, N> bytes{};
  if (auto filled = fill_system_random(bytes); !filled) return fail(filled.error());
  return base64url_encode(bytes);
}

}  // namespace

Result<std::string> pkce_challenge(std::string_view verifier) {
  auto digest = sha256(verifier);
  if (!digest) return fail(digest.error());
  return base64url_encode(*digest);
}

Result<PkcePair> make_pkce_pair() {
  auto verifier = random_text<kVerifierBytes>();
  if (!verifier) return fail(verifier.error());
  // The hash covers the encoded verifier text, not the 48 raw bytes, because that text is what the
  // server receives and hashes.
  auto challenge = pkce_challenge(*verifier);
  if (!challenge) return fail(challenge.error());
  return PkcePair{std::move(*verifier), std::move(*challenge)};
}

Result<std::string> make_state() {
  return random_text<kStateBytes>();
}

bool equals_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from ending the loop at the first difference.
  volatile unsigned char difference = 0;
  // XOR leaves a nonzero bit where two bytes differ, and OR keeps it to the end.
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(
        difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return difference == 0;
}

}  // namespace tarnwick
