#pragma once

// The order of object members by key: byte order, a sort for the few members of a typical
// object, and the cache of the last object's key order that arrays of like records reuse.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnwick {

namespace key_order {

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

/// precedes for keys that share their first byte, out of line.
[[gnu::noinline]] bool key_less_in_full(std::string_view a, std::string_view b);

/// Whether key `a` comes before key `b` in byte order: most keys differ in their first byte,
/// which is compared inline.
inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return key_less_in_full(a, b);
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

}  // namespace key_order

/// The keys of the last object of at most kMaxKeys members that was put in key order, and
/// that order, so that the next object with the same keys (arrays of like records) takes it
/// without sorting. A user gives the keys of an object by index, key_of(i) for i below the
/// count, in their written order; one with a cheaper test of its own (a key's bits) may
/// make it before same_keys.
class KeyOrderCache {
 public:
  /// Where the keys of a user stay: Stay, unchanged where they are until the user is done
  /// with the cache (keys in the text being read), so they are held as views; Move, gone or
  /// changed by the next object, so they are held as copies.
  enum class Keys : std::uint8_t { Stay, Move };

  explicit KeyOrderCache(Keys keys) : keys_stay_(keys == Keys::Stay) {}

  /// Objects with more members are sorted without the cache.
  static constexpr std::size_t kMaxKeys = 32;
  /// Nor are objects whose keys, copied, take more bytes.
  static constexpr std::size_t kMaxKeyBytes = 1024;

  /// Whether the keys held are `count` many.
  [[nodiscard]] bool holds_count(std::size_t count) const { return count == count_; }
  /// The key held at written index `i`.
  [[nodiscard]] std::string_view key(std::size_t i) const { return keys_[i]; }

  /// Whether the `count` keys of key_of are those held, in the same written order.
  template <typename KeyOf>
  [[nodiscard]] bool same_keys(std::size_t count, KeyOf key_of) const {
    if (count != count_) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!key_order::same_text(key_of(i), key(i))) return false;
    }
    return true;
  }

  /// Puts the `count` (at most kMaxKeys) keys of key_of in order by key, stable: repeated
  /// keys keep their written order, the last of them last; order() and unique() tell the
  /// result, and the keys are held for the next object when they fit.
  template <typename KeyOf>
  void sort(std::size_t count, KeyOf key_of) {
    for (std::size_t i = 0; i < count; ++i) order_[i] = static_cast<std::uint32_t>(i);
    key_order::insertion_sort(order_.begin(), order_.begin() + count,
                              [&key_of](std::uint32_t a, std::uint32_t b) {
                                return key_order::precedes(key_of(a), key_of(b));
                              });
    // In key order, a key not above the next one is equal to it.
    unique_ = true;
    for (std::size_t i = 0; i + 1 < count && unique_; ++i) {
      unique_ = !key_order::same_text(key_of(order_[i]), key_of(order_[i + 1]));
    }
    hold_keys(count, key_of);
  }

  /// Holds, when they fit, the `count` (at most kMaxKeys) keys of key_of, which ascend,
  /// each once, in their own order.
  template <typename KeyOf>
  void hold_in_order(std::size_t count, KeyOf key_of) {
    for (std::size_t i = 0; i < count; ++i) order_[i] = static_cast<std::uint32_t>(i);
    unique_ = true;
    hold_keys(count, key_of);
  }

  /// The written index of each key of the last object put in order, in key order.
  [[nodiscard]] const std::uint32_t* order() const { return order_.data(); }
  /// Whether no key of the last object put in order is repeated.
  [[nodiscard]] bool unique() const { return unique_; }
  /// Holds nothing.
  void clear() { count_ = kNothing; }

 private:
  static constexpr std::size_t kNothing = std::size_t(-1);

  template <typename KeyOf>
  void hold_keys(std::size_t count, KeyOf key_of) {
    if (keys_stay_) {
      for (std::size_t i = 0; i < count; ++i) keys_[i] = key_of(i);
      count_ = count;
      return;
    }
    count_ = kNothing;
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view key = key_of(i);
      if (kMaxKeyBytes - end < key.size()) return;
      copy_key(text_.data() + end, key);
      keys_[i] = std::string_view(text_.data() + end, key.size());
      end += key.size();
    }
    count_ = count;
  }

  // Most keys are short: copied by two overlapping moves, without a call.
  static void copy_key(char* to, std::string_view key) {
    const char* from = key.data();
    const std::size_t n = key.size();
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }

  bool keys_stay_;
  bool unique_ = true;
  std::size_t count_ = kNothing;
  // The keys held: where they stay, or in text_, copied one after another.
  std::array<std::string_view, kMaxKeys> keys_;
  std::array<char, kMaxKeyBytes> text_;
  std::array<std::uint32_t, kMaxKeys> order_;
};

}  // namespace tarnwick
