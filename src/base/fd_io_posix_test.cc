/*
 * Checks the error and its text when write_all writes to a pipe without a reader.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "base/fd_io.h"
#include "base/test_pipe.h"

namespace tarnwick {
namespace {

TEST(WriteAll, ReportsBrokenPipeAsAnError) {
  const TestPipe fds = make_test_pipe();
  ASSERT_TRUE(is_open_handle(fds.read));
  close_handle(fds.read);
  // By default SIGPIPE would end the process before write could return EPIPE.
  signal(SIGPIPE, SIG_IGN);
  auto written = write_all(fds.write, "data");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(write_error_text(written.error()), "Broken pipe");
  EXPECT_EQ(write_error_text(0), "write zero");
  close_handle(fds.write);
}

}  // namespace
}  // namespace tarnwick
