/*
 * Tests the PKCE helpers together with the base64 and SHA-256 functions they are built on, so a
 * broken encoder or digest shows up in its own test beside the PKCE ones.
 */
#include "auth/pkce.h"

#include <gtest/gtest.h>

#include <set>

#include "base/base64.h"
#include "auth/sha256.h"

namespace tarnwick {
namespace {

// Gives a view and not a copy, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    std::string_view bytes;
    std::string_view standard;
    std::string_view url;
  };
  // Lengths of one to six bytes go through each padding case. The last row gives the values 62,
  // 63, 63, 62, the only two on which the alphabets differ.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xfe", "+//+", "-__-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(base64_encode(bytes_of(c.bytes)), c.standard);
    EXPECT_EQ(base64url_encode(bytes_of(c.bytes)), c.url);
    EXPECT_EQ(base64_decode(c.standard), c.bytes);
  }
  // In turn: too little padding, a single character with padding, a character of the URL alphabet,
  // data after padding, and a trailing newline.
  for (std::string_view bad : {"Zg=", "Z===", "Zm9-", "Zg==Zg==", "Zm9v\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base64_decode(bad), std::nullopt);
  }
}

TEST(Sha256Test, DigestsKnownTexts) {
  auto digest = sha256("abc");
  ASSERT_TRUE(digest);
  EXPECT_EQ(base64_encode(*digest), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  auto empty = sha256("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(base64_encode(*empty), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(PkceTest, ChallengeIsTheRfcExample) {
  // RFC 7636 appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, FreshValuesAreLongAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto pair = make_pkce_pair();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->verifier.size(), 64u);  // 48 bytes
    // Recomputing the challenge from the returned verifier shows that the two halves belong
    // together.
    EXPECT_EQ(pkce_challenge(pair->verifier), pair->challenge);
    auto state = make_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->size(), 43u);  // 32 bytes
    EXPECT_EQ(state->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789-_"),
              std::string::npos);
    seen.insert(pair->verifier);
    seen.insert(*state);
  }
  // Eight rounds add two values each, so 16 distinct entries mean that none repeated.
  EXPECT_EQ(seen.size(), 16u);
}

TEST(PkceTest, ConstantTimeComparison) {
  EXPECT_TRUE(equals_in_constant_time("", ""));
  EXPECT_TRUE(equals_in_constant_time("abc", "abc"));
  EXPECT_FALSE(equals_in_constant_time("abc", "abd"));
  EXPECT_FALSE(equals_in_constant_time("abc", "ab"));
  EXPECT_FALSE(equals_in_constant_time("", "a"));
  // The explicit length 3 keeps the text past the NUL, where the difference lies; a comparison
  // that stopped at the NUL would call these equal.
  EXPECT_FALSE(equals_in_constant_time(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

}  // namespace
}  // namespace tarnwick
