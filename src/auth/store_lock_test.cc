#include "auth/store_lock.h"

#include <gtest/gtest.h>

#include "auth/test_directory.h"

namespace tarnwick {
namespace {

TEST(StoreLockTest, OneHolderAtATime) {
  TestDirectory dir;
  const std::string path = (dir.path() / "key.lock").string();
  auto first = StoreLock::try_take(path);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->has_value());
  // A second open of the file is another holder, even in this process.
  auto second = StoreLock::try_take(path);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(second->has_value());
  first->reset();
  auto third = StoreLock::try_take(path);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value());
  // Moving the lock keeps it held.
  StoreLock moved = std::move(**third);
  auto fourth = StoreLock::try_take(path);
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(fourth->has_value());
}

TEST(StoreLockTest, FailsWhereNoFileCanBeMade) {
  TestDirectory dir;
  const std::string path = (dir.path() / "missing" / "key.lock").string();
  auto lock = StoreLock::try_take(path);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message(), "Failed to open lock " + path);
}

}  // namespace
}  // namespace tarnwick
