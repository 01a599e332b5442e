#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/fd_io.h"
#include "base/test_pipe.h"
#include "jsonrpc/upstream_reply.h"

namespace tarnwick {

/// For tests: a pipe whose far end is fed `data` by another thread and then closed, so that
/// replies larger than the pipe buffer are read as they arrive.
class FedStream {
 public:
  explicit FedStream(std::string data) : pipe_(make_test_pipe()) {
    EXPECT_TRUE(is_open_handle(pipe_.read));
    writer_ = std::thread([handle = pipe_.write, data = std::move(data)] {
      EXPECT_TRUE(write_all(handle, data).has_value());
      close_handle(handle);
    });
  }
  ~FedStream() {
    writer_.join();
    close_handle(pipe_.read);
  }
  FedStream(const FedStream&) = delete;
  FedStream& operator=(const FedStream&) = delete;

  NativeHandle fd() const { return pipe_.read; }

 private:
  TestPipe pipe_;
  std::thread writer_;
};

/// For tests: a channel that keeps the lines sent to the server (also when `broken` makes
/// each send fail as a closed pipe does).
class SentLines final : public ServerChannel {
 public:
  Result<void> send_line(std::string_view line) override {
    lines.emplace_back(line);
    if (broken) return fail("Broken pipe");
    return {};
  }
  std::vector<std::string> lines;
  bool broken = false;
};

}  // namespace tarnwick
