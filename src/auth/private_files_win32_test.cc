/*
 * Takes the Windows store through writing, replacing, reading and removing a file, and checks that
 * a store entry turned into text hides its secrets yet reads back equal.
 */
#include <gtest/gtest.h>

#include "auth/private_files.h"
#include "auth/store_entry.h"
#include "auth/test_directory.h"

namespace tarnwick {
namespace {

TEST(PrivateFilesWin32Test, WritesReplacesAndRemoves) {
  TestDirectory root;
  const std::string dir = (root.path() / "tarnwick" / "auth").string();
  // Neither directory exists yet, so this covers a missing path, not just a missing file.
  EXPECT_EQ(read_private_file(dir, "k.json"), std::nullopt);
  ASSERT_TRUE(write_private_file(dir, "k.json", "one"));
  EXPECT_EQ(read_private_file(dir, "k.json"), "one");
  ASSERT_TRUE(write_private_file(dir, "k.json", "two"));
  EXPECT_EQ(read_private_file(dir, "k.json"), "two");
  ASSERT_TRUE(remove_private_file(dir, "k.json"));
  EXPECT_EQ(read_private_file(dir, "k.json"), std::nullopt);
}

TEST(PrivateFilesWin32Test, SecretsAreNotInClear) {
  StoreEntry entry;
  entry.clients = {{"https://as/", "client-1", "client-secret-bytes", ""}};
  entry.tokens = StoredTokens{"https://as/",         "https://as/token", "", "access-token-bytes",
                              "refresh-token-bytes", std::nullopt,       ""};
  entry.sign_in =
      PendingSignIn{"https://as/", "client-1", 23003, "verifier-bytes", "state-bytes", "", 1};
  auto text = write_store_entry(entry);
  ASSERT_TRUE(text) << text.error().message();
  // These are the values given above to the fields written as secrets; a new secret field needs
  // its value added here.
  for (std::string_view secret : {"client-secret-bytes", "access-token-bytes",
                                  "refresh-token-bytes", "verifier-bytes", "state-bytes"}) {
    EXPECT_EQ(text->find(secret), std::string::npos) << secret;
  }
  // The client id is stored as plain text, so finding it shows that the search works on real
  // contents.
  EXPECT_NE(text->find("client-1"), std::string::npos);
  EXPECT_EQ(read_store_entry(*text), entry);
}

}  // namespace
}  // namespace tarnwick
