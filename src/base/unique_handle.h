/*
 * Move-only ownership of a native handle: a moved-from or released object holds kNoHandle, so its
 * destructor has nothing to close.
 */
#pragma once

#include <utility>

#include "base/native_handle.h"

namespace tarnwick {

/// Owns one native handle and closes it when destroyed.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(NativeHandle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // The argument is evaluated first, so the source is already empty when reset closes the old
    // handle held here.
    if (this != &other) reset(std::exchange(other.handle_, kNoHandle));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  [[nodiscard]] NativeHandle get() const { return handle_; }
  [[nodiscard]] bool valid() const { return is_open_handle(handle_); }
  /// Gives up ownership without closing.
  [[nodiscard]] NativeHandle release() { return std::exchange(handle_, kNoHandle); }
  void reset(NativeHandle handle = kNoHandle) {
    // The new handle must differ from the one held, which is closed before the assignment.
    if (is_open_handle(handle_)) close_handle(handle_);
    handle_ = handle;
  }

 private:
  NativeHandle handle_ = kNoHandle;
};

}  // namespace tarnwick
