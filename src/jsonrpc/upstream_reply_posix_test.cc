/*
 * Checks that read_line_reply stops with the system's error text when the read itself fails, here
 * on a directory, where Linux read() gives EISDIR.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "jsonrpc/describe_reply_for_test.h"
#include "jsonrpc/upstream_reply.h"

namespace tarnwick {
namespace {

TEST(UpstreamReplyReader, AReadErrorGivesTheSystemText) {
  UniqueHandle directory(open("/", O_RDONLY | O_CLOEXEC));
  LineReader reader(directory.get());
  UpstreamReplyReader replies(UpstreamReplyReader::Relayout::Rewrite);
  EXPECT_EQ("error: Is a directory", describe(replies.read_line_reply(reader)));
}

}  // namespace
}  // namespace tarnwick
