#include "json/json_value.h"

#include <algorithm>
#include <variant>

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
  if (unsorted == members.end()) return JsonValue(ObjectTag{}, std::move(members));
  // A stable sort keeps repeated keys in arrival order; the last of each run wins.
  std::stable_sort(members.begin(), members.end(), key_order);
  auto kept = members.begin();
  for (auto it = members.begin() + 1; it != members.end(); ++it) {
    if (kept->first != it->first) ++kept;
    if (kept != it) *kept = std::move(*it);
  }
  members.erase(kept + 1, members.end());
  return JsonValue(ObjectTag{}, std::move(members));
}

JsonValue::JsonValue(const JsonValue& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::String:
      new (&string_) std::string(other.string_);
      break;
    case Kind::Array:
      new (&array_) Array(other.array_);
      break;
    case Kind::Object:
      new (&object_) Object(other.object_);
      break;
    default:
      bits_ = other.bits_;
      break;
  }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}

// `other` may live inside this value, so its content is taken before this one is destroyed.
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this == &other) return *this;
  if (holds_scalar() && other.holds_scalar()) {
    kind_ = other.kind_;
    bits_ = other.bits_;
    return *this;
  }
  JsonValue taken(std::move(other));
  this->~JsonValue();
  new (this) JsonValue(std::move(taken));
  return *this;
}

bool JsonValue::operator==(const JsonValue& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Double:
      return as_double() == other.as_double();
    case Kind::String:
      return string_ == other.string_;
    case Kind::Array:
      return array_ == other.array_;
    case Kind::Object:
      return object_ == other.object_;
    default:
      return bits_ == other.bits_;
  }
}

void JsonValue::wrong_kind() {
  throw std::bad_variant_access();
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
    members.emplace(it, std::move(key), std::move(value));
  }
}

}  // namespace tarnwick
