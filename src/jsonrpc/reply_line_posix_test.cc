/*
 * Checks that a failing read comes out as the system's error text: a directory opens read-only,
 * but read() on it gives EISDIR on Linux.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "jsonrpc/reply_line.h"

namespace tarnwick {
namespace {

TEST(ReadReply, AReadErrorGivesTheSystemText) {
  UniqueHandle directory(open("/", O_RDONLY | O_CLOEXEC));
  LineReader reader(directory.get());
  ReplyStorage storage;
  EXPECT_EQ("error: Is a directory", describe(read_reply(reader, storage)));
}

}  // namespace
}  // namespace tarnwick
