/*
 * Keeps an object's members as a vector sorted by key, so lookups are binary searches. make_object
 * establishes the order, set preserves it, and both find overloads rely on it.
 */
#include "service/json_value.h"

#include <algorithm>

namespace tarnwick {

namespace {

bool key_less(const JsonValue::Member& member, std::string_view key) {
  return member.first < key;
}

}  // namespace

JsonValue JsonValue::make_object(Object members) {
  const auto key_order = [](const Member& a, const Member& b) { return a.first < b.first; };
  // Members that arrive sorted with unique keys (every object this program wrote) stay as
  // they are.
  const auto unsorted =
      std::adjacent_find(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return !(a.first < b.first); });
  // An empty list also leaves here, so the code below can rely on a first member.
  if (unsorted == members.end()) return JsonValue(Storage(std::move(members)));
  // A stable sort keeps repeated keys in arrival order; the last of each run wins.
  std::stable_sort(members.begin(), members.end(), key_order);
  // Compacts in place: sorted a:2, b:1, b:3 moves kept to b:1, then b:3 overwrites it, leaving
  // a:2, b:3.
  auto kept = members.begin();
  for (auto it = members.begin() + 1; it != members.end(); ++it) {
    if (kept->first != it->first) ++kept;
    // The test avoids moving a member onto itself while no duplicate has been met yet.
    if (kept != it) *kept = std::move(*it);
  }
  members.erase(kept + 1, members.end());
  return JsonValue(Storage(std::move(members)));
}

JsonValue JsonValue::sorted_object(Object members) {
  return JsonValue(Storage(std::move(members)));
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key, key_less);
  if (it == members.end() || it->first != key) return nullptr;
  return &it->second;
}

JsonValue* JsonValue::find(std::string_view key) {
  return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

void JsonValue::set(std::string key, JsonValue value) {
  Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key, key_less);
  if (it != members.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    // The lower bound is the first key not less than the new one, so inserting there keeps the
    // order; later members shift, which invalidates pointers obtained from find.
    members.emplace(it, std::move(key), std::move(value));
  }
}

}  // namespace tarnwick
