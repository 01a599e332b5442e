#pragma once

#include <string>
#include <vector>

#include "service/proxy_error.h"
#include "transports/stdio/unique_fd.h"

namespace tarnwick {

/// Our ends of a started child's standard input and output pipes (both close-on-exec).
struct ChildPipes {
  UniqueFd stdin_writer;
  UniqueFd stdout_reader;
};

/// Starts `program` (a path when it holds a '/', else searched in PATH) with `args`,
/// inheriting environment and working directory, its three standard streams on new pipes.
/// The child's standard error is copied byte for byte to ours by a detached thread, which
/// also reaps the child once that pipe closes. The child is never waited for or killed by
/// the caller. Fails with the operating system's error text (a missing program included).
[[nodiscard]] Result<ChildPipes> start_child_process(const std::string& program,
                                                     const std::vector<std::string>& args);

}  // namespace tarnwick
