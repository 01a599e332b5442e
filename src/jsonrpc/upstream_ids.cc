/*
 * Hands out request ids from a table of flags under one mutex, reusing the lowest free slot before
 * growing.
 */
#include "jsonrpc/upstream_ids.h"

#include <algorithm>

namespace tarnwick {

std::int32_t UpstreamIds::take() {
  const std::lock_guard lock(mutex_);
  const auto free = std::ranges::find(held_, false);
  // Computed before push_back, which may invalidate `free`. With flags {true, false, true} the
  // index is 1, so the id is 2.
  const auto index = static_cast<std::size_t>(free - held_.begin());
  if (free == held_.end()) {
    held_.push_back(true);
  } else {
    *free = true;
  }
  return static_cast<std::int32_t>(index + 1);
}

void UpstreamIds::give_back(std::int32_t id) {
  const std::lock_guard lock(mutex_);
  if (id < 1 || static_cast<std::size_t>(id) > held_.size()) return;
  held_[static_cast<std::size_t>(id) - 1] = false;
  // The ids above the highest held one are not kept.
  while (!held_.empty() && !held_.back()) held_.pop_back();
}

bool UpstreamIds::holds(std::int32_t id) const {
  const std::lock_guard lock(mutex_);
  return id >= 1 && static_cast<std::size_t>(id) <= held_.size() &&
         held_[static_cast<std::size_t>(id) - 1];
}

}  // namespace tarnwick
