/*
 * Checks that a store entry survives being written and read back, that clients are found by
 * issuer, and that malformed text is refused with a precise message. The round trip compares whole
 * entries with operator==, so a field lost in writing or reading fails it. The refusal cases
 * bypass the writer and hand literal JSON to the reader.
 */
#include "auth/store_entry.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

StoreEntry full_entry() {
  StoreEntry entry;
  // One client has a secret and one has none, so both states of the optional go through the round
  // trip.
  entry.clients = {{"https://as/", "client-1", "secret-1", "http://127.0.0.1:23003/callback"},
                   {"https://other/", "given", std::nullopt, ""}};
  entry.tokens = StoredTokens{"https://as/", "https://as/token", "https://h/mcp",     "access-1",
                              "refresh-1",   1767225600,         "mcp offline_access"};
  entry.sign_in =
      PendingSignIn{"https://as/", "client-1", 23003, "verifier-1", "state-1", "mcp", 1767225000};
  return entry;
}

TEST(StoreEntryTest, RoundTrips) {
  for (const StoreEntry& entry : {full_entry(), StoreEntry{}}) {
    auto text = write_store_entry(entry);
    ASSERT_TRUE(text) << text.error().message();
    auto read = read_store_entry(*text);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, entry);
  }
  StoreEntry no_expiry = full_entry();
  // An absent expiry or refresh token must come back absent, not as 0 or an empty string.
  no_expiry.tokens->expires_at.reset();
  no_expiry.tokens->refresh_token.reset();
  auto text = write_store_entry(no_expiry);
  ASSERT_TRUE(text);
  EXPECT_EQ(read_store_entry(*text), no_expiry);
}

TEST(StoreEntryTest, FindsTheClientOfAnIssuer) {
  const StoreEntry entry = full_entry();
  ASSERT_NE(entry.client_for("https://other/"), nullptr);
  EXPECT_EQ(entry.client_for("https://other/")->client_id, "given");
  EXPECT_EQ(entry.client_for("https://as"), nullptr);
}

TEST(StoreEntryTest, RefusesOtherTexts) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The cases after the version checks carry version 1, so that reading gets as far as the member
  // under test. Port 70000 is above the 65535 that a std::uint16_t holds; it is reported as
  // missing instead of being cut to 4464.
  const Case cases[] = {
      {"", "token store entry is not a JSON object"},
      {"{}", "token store entry has an unknown version"},
      {R"({"version":2})", "token store entry has an unknown version"},
      {R"({"version":1,"clients":{}})", "clients is not an array"},
      {R"({"version":1,"clients":[1]})", "clients is not an array of objects"},
      {R"({"version":1,"clients":[{"issuer":"x"}]})", "client_id is missing"},
      {R"({"version":1,"tokens":{"issuer":"x"}})", "token_endpoint is missing"},
      {R"({"version":1,"tokens":{"issuer":"x","token_endpoint":"t"}})", "access_token is missing"},
      {R"({"version":1,"sign_in":{"issuer":"x","client_id":"c","port":70000,"verifier":"v","state":"s","started_at":1}})",
       "port is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_store_entry(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.error);
  }
}

}  // namespace
}  // namespace tarnwick
