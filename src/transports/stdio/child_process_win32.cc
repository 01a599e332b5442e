#include "transports/stdio/child_process.h"

namespace tarnwick {

// Placeholder until the Windows launcher lands: starting a child fails with a clear error.
struct ChildProcess::Impl {};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

NativeHandle ChildProcess::stdin_handle() const {
  return kNoHandle;
}
NativeHandle ChildProcess::stdout_handle() const {
  return kNoHandle;
}

Result<ChildProcess> ChildProcess::start(const std::string&, const std::vector<std::string>&) {
  return fail("child processes are not supported in this Windows build yet");
}

}  // namespace tarnwick
