#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/native_handle.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// A started child process with its three standard streams on pipes. Our ends are not
/// inherited by other children. The child's standard error is copied byte for byte to ours by a
/// background thread, so the child never stalls on it.
class ChildProcess {
 public:
  /// Starts `program` with `args`, inheriting environment and working directory. On POSIX
  /// systems `program` is a path when it holds a '/', else it is searched in PATH. Fails with the operating system's
  /// error text; a missing or unrunnable program is reported here.
  [[nodiscard]] static Result<ChildProcess> start(const std::string& program,
                                                  const std::vector<std::string>& args);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  /// Closes the child's stdin and stdout pipes, copies what the child has already written
  /// to standard error, and stops the copying thread. The child is neither waited for nor
  /// killed (one that has already exited is reaped).
  ~ChildProcess();

  /// The writer end of the child's standard input.
  [[nodiscard]] NativeHandle stdin_handle() const;
  /// The reader end of the child's standard output.
  [[nodiscard]] NativeHandle stdout_handle() const;

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
