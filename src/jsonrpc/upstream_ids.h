#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace tarnwick {

/// The ids of the requests in flight to the upstream. A new request gets the smallest positive
/// integer that no other holds, so a client that waits for each answer always sends id 1. Safe
/// to use from several threads.
class UpstreamIds {
 public:
  /// Takes the smallest free id.
  [[nodiscard]] std::int32_t take();

  /// Gives `id` back, once its reply has arrived or its transport has failed (a cancelled
  /// request keeps its id until then). An id not held is ignored.
  void give_back(std::int32_t id);

  /// Whether `id` is held now.
  [[nodiscard]] bool holds(std::int32_t id) const;

 private:
  mutable std::mutex mutex_;
  std::vector<bool> held_;  // held_[i]: id i + 1
};

}  // namespace tarnwick
