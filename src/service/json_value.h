#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

/// A JSON document tree. An object keeps each key once, its members in ascending byte
/// order of the keys; a number is an unsigned 64-bit integer, a signed 64-bit integer
/// (negative values only) or a double; a string is UTF-8.
class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  /// Sorted by key bytes, keys unique. Build one with `make_object` or `set`.
  using Object = std::vector<Member>;

  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  explicit JsonValue(bool b) : value_(b) {}
  explicit JsonValue(std::string s) : value_(std::move(s)) {}
  explicit JsonValue(std::string_view s) : value_(std::in_place_type<std::string>, s) {}
  explicit JsonValue(const char* s) : value_(std::string(s)) {}
  explicit JsonValue(Array a) : value_(std::move(a)) {}

  /// An integer: non-negative values are held unsigned, negative ones signed.
  [[nodiscard]] static JsonValue integer(std::int64_t n) {
    if (n >= 0) return JsonValue(Storage(static_cast<std::uint64_t>(n)));
    return JsonValue(Storage(n));
  }
  [[nodiscard]] static JsonValue unsigned_integer(std::uint64_t n) { return JsonValue(Storage(n)); }
  [[nodiscard]] static JsonValue floating(double d) { return JsonValue(Storage(d)); }
  /// An object from members in any order; of repeated keys the last one is kept.
  [[nodiscard]] static JsonValue make_object(Object members = {});
  /// An object from members already sorted with unique keys (not checked in release).
  [[nodiscard]] static JsonValue sorted_object(Object members);

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
  [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
  [[nodiscard]] bool is_array() const { return kind() == Kind::Array; }
  [[nodiscard]] bool is_object() const { return kind() == Kind::Object; }
  [[nodiscard]] bool is_integer() const {
    return kind() == Kind::Unsigned || kind() == Kind::Signed;
  }

  // Accessors; calling one for another kind is a programming error.
  [[nodiscard]] bool as_bool() const { return std::get<bool>(value_); }
  [[nodiscard]] std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(value_); }
  [[nodiscard]] std::int64_t as_signed() const { return std::get<std::int64_t>(value_); }
  [[nodiscard]] double as_double() const { return std::get<double>(value_); }
  [[nodiscard]] const std::string& as_string() const { return std::get<std::string>(value_); }
  [[nodiscard]] std::string& as_string() { return std::get<std::string>(value_); }
  [[nodiscard]] const Array& as_array() const { return std::get<Array>(value_); }
  [[nodiscard]] Array& as_array() { return std::get<Array>(value_); }
  [[nodiscard]] const Object& as_object() const { return std::get<Object>(value_); }
  [[nodiscard]] Object& as_object() { return std::get<Object>(value_); }

  /// The member `key` of an object, or nullptr (also when this is not an object).
  [[nodiscard]] const JsonValue* find(std::string_view key) const;
  [[nodiscard]] JsonValue* find(std::string_view key);
  /// Inserts or replaces the member `key`, keeping the order; this must be an object.
  void set(std::string key, JsonValue value);

  bool operator==(const JsonValue&) const = default;

 private:
  friend class JsonParser;
  // A string of fewer than 16 bytes whose text may be read 16 bytes at once (the reader's
  // strings): copied into the string's own buffer with one fixed-size copy.
  struct ShortText {
    const char* data;
    std::size_t size;
  };

 public:
  /// For the reader only (the argument type is private).
  explicit JsonValue(ShortText text) : value_(std::in_place_type<std::string>) {
    std::get_if<std::string>(&value_)->resize_and_overwrite(15, [text](char* d, std::size_t) {
      std::memcpy(d, text.data, 16);
      return text.size;
    });
  }

 private:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;
  explicit JsonValue(Storage storage) : value_(std::move(storage)) {}

  Storage value_;
};

}  // namespace tarnwick
