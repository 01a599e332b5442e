#pragma once

#include "base/native_handle.h"

namespace tarnwick {

/// An anonymous pipe for tests (pipe() on POSIX systems, CreatePipe on Windows); both ends
/// kNoHandle when it cannot be made. The test closes both ends with close_handle.
struct TestPipe {
  NativeHandle read = kNoHandle;
  NativeHandle write = kNoHandle;
};
[[nodiscard]] TestPipe make_test_pipe();

}  // namespace tarnwick
