#pragma once

#include <algorithm>
#include <span>

namespace tarnwick {

/// The entry of `ranges` (sorted by `first`, not overlapping) whose [first, last] holds `c`,
/// or nullptr.
template <typename Range>
[[nodiscard]] const Range* find_range(std::span<const Range> ranges, char32_t c) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                [](char32_t value, const Range& r) { return value < r.first; });
  if (after == ranges.begin()) return nullptr;
  const Range& range = *(after - 1);
  return c <= range.last ? &range : nullptr;
}

}  // namespace tarnwick
