#pragma once

#include "base/native_handle.h"

namespace tarnwick {

/// Sets up the standard streams once, before anything reads or writes them: they are byte
/// streams; one the process was started without is held on the null device so that no
/// later pipe or file takes its place (reading it ends at once, writing to it fails); a
/// write to a pipe whose reader has gone, or past the file size limit, fails as a value and
/// does not end the process.
void prepare_standard_streams();

[[nodiscard]] NativeHandle standard_input();
[[nodiscard]] NativeHandle standard_output();
[[nodiscard]] NativeHandle standard_error();

}  // namespace tarnwick
