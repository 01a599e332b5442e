#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd_io.h"
#include "base/native_handle.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// A started child process with its three standard streams on pipes. Our ends are not
/// inherited by other children (on Windows the child inherits its three pipe ends and no
/// other handle). The child's standard error is copied byte for byte to ours by a
/// background thread, so the child never stalls on it.
class ChildProcess {
 public:
  /// Starts `program` with `args`, inheriting environment and working directory. On POSIX
  /// systems `program` is a path when it holds a '/', else it is searched in PATH. On
  /// Windows it is resolved by find_program, a batch file runs through cmd.exe
  /// (batch_command_line) and other programs get windows_command_line. Fails with the
  /// launcher's or the operating system's error text; a missing or unrunnable program is
  /// reported here.
  [[nodiscard]] static Result<ChildProcess> start(const std::string& program,
                                                  const std::vector<std::string>& args);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  /// Closes the child's stdin and stdout pipes, copies what the child has already written
  /// to standard error, and stops the copying thread. The child is neither waited for nor
  /// killed (one that has already exited is reaped).
  ~ChildProcess();

  /// Writes all of `data` to the child's standard input. While the pipe is full, what the
  /// child writes to its standard output is read into `output`'s buffer, so a child that
  /// writes while it reads never waits on us while we wait on it. `output` must read the
  /// child's standard output. Gives the error number of a failed write or read (0 when a
  /// write took no byte).
  [[nodiscard]] std::expected<void, int> write_input(std::string_view data, LineReader& output);

  /// The reader end of the child's standard output.
  [[nodiscard]] NativeHandle stdout_handle() const;

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
