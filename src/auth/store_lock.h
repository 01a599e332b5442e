#pragma once

#include <optional>
#include <string_view>

#include "base/native_handle.h"
#include "base/proxy_error.h"

namespace tarnwick {

/// An exclusive lock on a lock file, held by the kernel for this open file (an OFD `fcntl`
/// lock on Linux, `LockFileEx` on Windows): it ends when released, when this object goes, or
/// when the process dies, so a dead owner never keeps it.
class StoreLock {
 public:
  /// Takes the lock on `path` (the file made, on Linux mode 0600, when missing) without
  /// waiting; nullopt when another holder has it.
  [[nodiscard]] static Result<std::optional<StoreLock>> try_take(std::string_view path);

  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

 private:
  explicit StoreLock(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kNoHandle;
};

}  // namespace tarnwick
