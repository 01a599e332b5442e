#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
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

  JsonValue() noexcept {}
  JsonValue(std::nullptr_t) noexcept {}
  explicit JsonValue(bool b) noexcept : kind_(Kind::Bool), bits_(b ? 1 : 0) {}
  explicit JsonValue(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
  explicit JsonValue(std::string_view s) : kind_(Kind::String), string_(s) {}
  explicit JsonValue(const char* s) : kind_(Kind::String), string_(s) {}
  explicit JsonValue(Array a) : kind_(Kind::Array), array_(std::move(a)) {}

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept : kind_(other.kind_) {
    if (holds_scalar()) {
      bits_ = other.bits_;
    } else {
      move_heavy(std::move(other));
    }
  }
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue() {
    if (!holds_scalar()) destroy_heavy();
  }

  /// An integer: non-negative values are held unsigned, negative ones signed.
  [[nodiscard]] static JsonValue integer(std::int64_t n) {
    return JsonValue(n >= 0 ? Kind::Unsigned : Kind::Signed, static_cast<std::uint64_t>(n));
  }
  [[nodiscard]] static JsonValue unsigned_integer(std::uint64_t n) {
    return JsonValue(Kind::Unsigned, n);
  }
  [[nodiscard]] static JsonValue floating(double d) {
    return JsonValue(Kind::Double, std::bit_cast<std::uint64_t>(d));
  }
  /// An object from members in any order; of repeated keys the last one is kept.
  [[nodiscard]] static JsonValue make_object(Object members = {});
  /// An object from members already sorted with unique keys (not checked in release).
  [[nodiscard]] static JsonValue sorted_object(Object members) {
    return JsonValue(ObjectTag{}, std::move(members));
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
  [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
  [[nodiscard]] bool is_array() const { return kind() == Kind::Array; }
  [[nodiscard]] bool is_object() const { return kind() == Kind::Object; }
  [[nodiscard]] bool is_integer() const {
    return kind() == Kind::Unsigned || kind() == Kind::Signed;
  }

  // Accessors; calling one for another kind is a programming error (it throws
  // std::bad_variant_access).
  [[nodiscard]] bool as_bool() const { return expect(Kind::Bool).bits_ != 0; }
  [[nodiscard]] std::uint64_t as_unsigned() const { return expect(Kind::Unsigned).bits_; }
  [[nodiscard]] std::int64_t as_signed() const {
    return static_cast<std::int64_t>(expect(Kind::Signed).bits_);
  }
  [[nodiscard]] double as_double() const {
    return std::bit_cast<double>(expect(Kind::Double).bits_);
  }
  [[nodiscard]] const std::string& as_string() const { return expect(Kind::String).string_; }
  [[nodiscard]] std::string& as_string() { return expect(Kind::String).string_; }
  [[nodiscard]] const Array& as_array() const { return expect(Kind::Array).array_; }
  [[nodiscard]] Array& as_array() { return expect(Kind::Array).array_; }
  [[nodiscard]] const Object& as_object() const { return expect(Kind::Object).object_; }
  [[nodiscard]] Object& as_object() { return expect(Kind::Object).object_; }

  /// The member `key` of an object, or nullptr (also when this is not an object).
  [[nodiscard]] const JsonValue* find(std::string_view key) const;
  [[nodiscard]] JsonValue* find(std::string_view key);
  /// Inserts or replaces the member `key`, keeping the order; this must be an object.
  void set(std::string key, JsonValue value);

  bool operator==(const JsonValue& other) const;

 private:
  friend class JsonParser;
  // A string of fewer than 16 bytes whose text may be read 16 bytes at once (the reader's
  // strings): copied into the string's own buffer with one fixed-size copy.
  struct ShortText {
    const char* data;
    std::size_t size;
  };
  struct ObjectTag {};

 public:
  /// For the reader only (the argument type is private).
  explicit JsonValue(ShortText text) : kind_(Kind::String), string_() {
    string_.resize_and_overwrite(15, [text](char* d, std::size_t) {
      std::memcpy(d, text.data, 16);
      return text.size;
    });
  }

 private:
  JsonValue(Kind kind, std::uint64_t bits) noexcept : kind_(kind), bits_(bits) {}
  JsonValue(ObjectTag, Object members) : kind_(Kind::Object), object_(std::move(members)) {}

  // Null, booleans and numbers live in bits_ and move as plain bytes.
  [[nodiscard]] bool holds_scalar() const { return kind_ <= Kind::Double; }
  const JsonValue& expect(Kind kind) const {
    if (kind_ != kind) wrong_kind();
    return *this;
  }
  JsonValue& expect(Kind kind) {
    if (kind_ != kind) wrong_kind();
    return *this;
  }
  [[noreturn]] static void wrong_kind();
  void move_heavy(JsonValue&& other) noexcept {
    switch (kind_) {
      case Kind::String:
        new (&string_) std::string(std::move(other.string_));
        break;
      case Kind::Array:
        new (&array_) Array(std::move(other.array_));
        break;
      default:
        new (&object_) Object(std::move(other.object_));
        break;
    }
  }
  void destroy_heavy() noexcept {
    switch (kind_) {
      case Kind::String:
        string_.~basic_string();
        break;
      case Kind::Array:
        array_.~Array();
        break;
      default:
        object_.~Object();
        break;
    }
  }

  Kind kind_ = Kind::Null;
  union {
    std::uint64_t bits_ = 0;
    std::string string_;
    Array array_;
    Object object_;
  };
};

}  // namespace tarnwick
