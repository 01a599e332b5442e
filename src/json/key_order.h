#pragma once

// The order of object members by key: byte order, and a sort for the few members of a
// typical object.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tarnwick::json_scan {

/// Whether `a` comes before `b` in byte order; inline, for the short keys of objects.
inline bool precedes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

/// Whether `a` and `b` are the same bytes; inline, for short keys.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/// Sorts [begin, end) by `less`, keeping equal items in their order: the fastest sort for the
/// few members of a typical object.
template <typename Iterator, typename Less>
void insertion_sort(Iterator begin, Iterator end, Less less) {
  for (Iterator it = begin; it != end; ++it) {
    const auto item = *it;
    Iterator hole = it;
    for (; hole != begin && less(item, *(hole - 1)); --hole) *hole = *(hole - 1);
    *hole = item;
  }
}

}  // namespace tarnwick::json_scan
