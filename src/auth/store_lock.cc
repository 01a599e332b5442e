/*
 * Gives the lock a single owner: a move empties the source handle, so just one object closes it.
 */
#include "auth/store_lock.h"

#include <utility>

namespace tarnwick {

StoreLock::StoreLock(StoreLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    // The lock held until now is released before the other is taken over.
    if (is_open_handle(handle_)) close_handle(handle_);
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

// Closing the handle releases the lock.
StoreLock::~StoreLock() {
  if (is_open_handle(handle_)) close_handle(handle_);
}

}  // namespace tarnwick
