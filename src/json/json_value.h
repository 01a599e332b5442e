#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_chars.h"

namespace tarnwick {

class JsonArena;

/// A JSON document tree. An object keeps each key once, its members in ascending byte
/// order of the keys; a number is an unsigned 64-bit integer, a signed 64-bit integer
/// (negative values only) or a double; a string is UTF-8.
///
/// A value is one 64-bit word, so a document costs about 8 bytes per value: a double is its
/// own bits; every other kind lives in the payload of a negative quiet NaN (a tag and 48
/// bits). Null, booleans, integers of up to 48 bits and strings of up to 5 bytes are held
/// inline; longer strings, larger integers and non-empty arrays and objects own one block
/// each, sized once: from the heap, or for a parsed document mostly from its JsonArena.
/// Values own their blocks alone and may be moved as plain bytes.
class JsonValue {
 public:
  /// What arrays are built from.
  using Array = std::vector<JsonValue>;
  /// What objects are built from: members in any order (see make_object).
  using Object = std::vector<std::pair<std::string, JsonValue>>;
  /// A member of a stored object: its key (a string value) and its value.
  struct Member;

  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

  JsonValue() noexcept = default;
  JsonValue(std::nullptr_t) noexcept {}
  explicit JsonValue(bool b) noexcept : bits_(boxed(Tag::Bool, b ? 1 : 0)) {}
  explicit JsonValue(std::string_view s) : bits_(string_bits(s)) {}
  explicit JsonValue(const std::string& s) : JsonValue(std::string_view(s)) {}
  explicit JsonValue(const char* s) : JsonValue(std::string_view(s)) {}
  explicit JsonValue(Array items);

  JsonValue(const JsonValue& other);
  // A moved-from value is left holding no block (it reads as the number 0.0).
  JsonValue(JsonValue&& other) noexcept : bits_(std::exchange(other.bits_, kMovedFromBits)) {}
  JsonValue& operator=(const JsonValue& other);
  // `other` may live inside this value, so it is taken before this one is released.
  JsonValue& operator=(JsonValue&& other) noexcept {
    const std::uint64_t taken = std::exchange(other.bits_, kMovedFromBits);
    release();
    bits_ = taken;
    return *this;
  }
  ~JsonValue() { release(); }

  /// An integer: non-negative values are held unsigned, negative ones signed.
  [[nodiscard]] static JsonValue integer(std::int64_t n);
  [[nodiscard]] static JsonValue unsigned_integer(std::uint64_t n);
  [[nodiscard]] static JsonValue floating(double d) noexcept;
  /// An object from members in any order; of repeated keys the last one is kept.
  [[nodiscard]] static JsonValue make_object(Object members = {});
  /// An object from members already sorted with unique keys (not checked in release).
  [[nodiscard]] static JsonValue sorted_object(Object members) {
    return make_object(std::move(members));
  }

  [[nodiscard]] Kind kind() const noexcept {
    if (!is_boxed()) return Kind::Double;
    const Tag t = tag();
    if (t == Tag::Int)
      return (bits_ & (std::uint64_t{1} << 47)) != 0 ? Kind::Signed : Kind::Unsigned;
    return t == Tag::BigInt ? big_int_kind() : kKindOfTag[static_cast<std::size_t>(t)];
  }
  [[nodiscard]] bool is_null() const { return bits_ == kNullBits; }
  [[nodiscard]] bool is_string() const { return holds(Tag::ShortString) || holds(Tag::HeapString); }
  [[nodiscard]] bool is_array() const { return holds(Tag::Array); }
  [[nodiscard]] bool is_object() const { return holds(Tag::Object); }
  [[nodiscard]] bool is_integer() const {
    const Kind k = kind();
    return k == Kind::Unsigned || k == Kind::Signed;
  }

  // Accessors; calling one for another kind is a programming error (it throws
  // std::bad_variant_access).
  [[nodiscard]] bool as_bool() const;
  [[nodiscard]] std::uint64_t as_unsigned() const;
  [[nodiscard]] std::int64_t as_signed() const;
  [[nodiscard]] double as_double() const;
  /// The text; valid while this value lives unchanged in its place.
  [[nodiscard]] std::string_view as_string() const {
    if (holds(Tag::ShortString)) {
      return {reinterpret_cast<const char*>(&bits_), short_length()};
    }
    if (!holds(Tag::HeapString)) wrong_kind();
    const char* b = block();
    return {b + kBlockHeader, block_count(b)};
  }
  [[nodiscard]] std::span<const JsonValue> as_array() const;
  [[nodiscard]] std::span<JsonValue> as_array();
  [[nodiscard]] std::span<const Member> as_object() const;
  [[nodiscard]] std::span<Member> as_object();

  /// The member `key` of an object, or nullptr (also when this is not an object).
  [[nodiscard]] const JsonValue* find(std::string_view key) const;
  [[nodiscard]] JsonValue* find(std::string_view key);
  /// Inserts or replaces the member `key`, keeping the order; this must be an object.
  void set(std::string_view key, JsonValue value);

  /// Makes this string `size` bytes long, its first bytes kept and the rest unset, and
  /// gives its bytes to be written; this must be a string. A long string grows in place
  /// where the allocator can, without a second copy of it.
  [[nodiscard]] char* resize_string(std::size_t size);

  bool operator==(const JsonValue& other) const;

 private:
  friend class JsonTreeBuilder;
  friend class JsonWriter;

  // Tags of the values held in a NaN payload.
  enum class Tag : std::uint64_t {
    Null,
    Bool,
    Int,  // 48-bit two's complement
    BigInt,
    HeapString,
    Array,
    Object,
    ShortString,  // up to 5 bytes, the length in the sixth
  };
  static constexpr std::uint64_t kBoxBits = 0xFFF8'0000'0000'0000u;
  static constexpr std::uint64_t kPayloadBits = 0x0000'FFFF'FFFF'FFFFu;
  static constexpr std::uint64_t kNullBits = kBoxBits;
  static constexpr std::uint64_t kMovedFromBits = 0;
  static constexpr std::size_t kShortStringMax = 5;
  // Set in the payload of a block from a JsonArena (blocks are 8-aligned).
  static constexpr std::uint64_t kArenaBit = 1;
  // Set in the payload of a heap string known to hold no byte that JSON text escapes (a
  // quote, a backslash or a control character), so it is written without a scan. Any
  // change of the string's bytes makes its bits afresh, without this bit.
  static constexpr std::uint64_t kPlainBit = 2;
  static constexpr std::uint64_t kFlagBits = kArenaBit | kPlainBit;
  // Set above a short string's length when none of its bytes is one that JSON text escapes.
  // It follows from the text, so equal short strings keep equal bits.
  static constexpr std::uint64_t kShortPlainBit = std::uint64_t{1} << 47;

  // The kind of each tag but Int and BigInt, whose kind depends on the value.
  static constexpr Kind kKindOfTag[] = {Kind::Null,   Kind::Bool,  Kind::Unsigned, Kind::Unsigned,
                                        Kind::String, Kind::Array, Kind::Object,   Kind::String};
  [[nodiscard]] Kind big_int_kind() const noexcept;

  static constexpr std::uint64_t boxed(Tag tag, std::uint64_t payload) {
    return kBoxBits | (static_cast<std::uint64_t>(tag) << 48) | payload;
  }
  [[nodiscard]] bool is_boxed() const { return (bits_ & kBoxBits) == kBoxBits; }
  [[nodiscard]] Tag tag() const { return static_cast<Tag>((bits_ >> 48) & 7); }
  [[nodiscard]] bool holds(Tag t) const { return (bits_ & ~kPayloadBits) == boxed(t, 0); }
  [[nodiscard]] char* block() const {
    return reinterpret_cast<char*>(static_cast<std::uintptr_t>(bits_ & kPayloadBits & ~kFlagBits));
  }
  [[nodiscard]] bool in_arena() const { return (bits_ & kArenaBit) != 0; }
  [[nodiscard]] std::size_t short_length() const { return (bits_ >> 40) & 7; }
  [[nodiscard]] bool is_plain_short_string() const {
    return (bits_ & (~kPayloadBits | kShortPlainBit)) ==
           (boxed(Tag::ShortString, 0) | kShortPlainBit);
  }
  [[nodiscard]] bool is_plain_heap_string() const {
    return (bits_ & (~kPayloadBits | kPlainBit)) == (boxed(Tag::HeapString, 0) | kPlainBit);
  }
  // Whether this value owns a block: the tags BigInt to Object are consecutive, so their
  // boxed bits form one range.
  [[nodiscard]] bool owns_block() const {
    static_assert(static_cast<int>(Tag::Object) - static_cast<int>(Tag::BigInt) == 3);
    return bits_ - boxed(Tag::BigInt, 0) < (std::uint64_t{4} << 48);
  }
  void release() noexcept {
    if (owns_block()) release_block();
  }
  void release_block() noexcept;
  [[noreturn]] static void wrong_kind();

  explicit JsonValue(std::uint64_t bits, int) noexcept : bits_(bits) {}

  // Integers of 48-bit two's complement are held inline.
  static constexpr std::int64_t kInlineIntLimit = std::int64_t{1} << 47;
  /// The bits of an inline integer, -kInlineIntLimit <= n < kInlineIntLimit.
  [[nodiscard]] static constexpr std::uint64_t inline_int_bits(std::int64_t n) {
    return boxed(Tag::Int, static_cast<std::uint64_t>(n) & kPayloadBits);
  }

  // Blocks: a heap string is its size then its bytes (at least 16 readable); an array is
  // its count then its values; an object its count then its members.
  static constexpr std::size_t kBlockHeader = sizeof(std::size_t);
  [[nodiscard]] static std::uint64_t string_bits(std::string_view s);
  /// A short string (at most kShortStringMax bytes) from `p`, whose 8 bytes may be read.
  [[nodiscard]] static std::uint64_t short_string_bits(const char* p, std::size_t n) {
    const std::uint64_t bits = short_plain_string_bits(p, n);
    return short_text_is_plain(bits, n) ? bits : bits & ~kShortPlainBit;
  }
  /// The same for a text known to hold no byte that JSON text escapes.
  [[nodiscard]] static std::uint64_t short_plain_string_bits(const char* p, std::size_t n) {
    std::uint64_t word;
    __builtin_memcpy(&word, p, 8);
    const std::uint64_t kept = word & ((std::uint64_t{1} << (8 * n)) - 1);
    return boxed(Tag::ShortString, kept | (std::uint64_t{n} << 40) | kShortPlainBit);
  }
  /// Whether none of the first `n` bytes of `word` is below 0x20, a quote or a backslash.
  [[nodiscard]] static constexpr bool short_text_is_plain(std::uint64_t word, std::size_t n) {
    // The bytes past the text count as plain 'a' bytes.
    const std::uint64_t text = std::uint64_t{1} << (8 * n);
    constexpr std::uint64_t kPlain = 0x6161616161616161u;
    return !json_chars::word_needs_escape((word & (text - 1)) | (kPlain & ~(text - 1)));
  }
  /// A heap string of `n` bytes from `p`, whose max(n, 16) bytes may be read.
  [[nodiscard]] static std::uint64_t heap_string_bits(const char* p, std::size_t n);
  /// The same from `arena` (n + kBlockHeader at most JsonArena::kMaxBlock).
  [[nodiscard]] static std::uint64_t heap_string_bits(const char* p, std::size_t n,
                                                      JsonArena& arena);
  /// A string of `s` longer than kShortStringMax, from `arena` where it fits.
  [[nodiscard]] static std::uint64_t string_bits(std::string_view s, JsonArena& arena);
  [[nodiscard]] static char* allocate(std::size_t bytes);
  /// realloc, failing like allocate.
  [[nodiscard]] static char* reallocate(char* block, std::size_t bytes);
  [[nodiscard]] static std::uint64_t block_bits(Tag tag, char* block) {
    return boxed(tag, reinterpret_cast<std::uintptr_t>(block));
  }
  /// A block of `bytes` from `arena` where it fits, else from the heap, as its bits
  /// under `tag`; `*block` is set to the block.
  [[nodiscard]] static std::uint64_t allocate_bits(Tag tag, std::size_t bytes, JsonArena& arena,
                                                   char** block);
  /// This value's block of `old_bytes` resized to `bytes` (the leading bytes kept) as a
  /// heap block; an arena block is copied out and released.
  [[nodiscard]] char* regrow(std::size_t old_bytes, std::size_t bytes);
  [[nodiscard]] static JsonValue empty(Tag container) { return JsonValue(boxed(container, 0), 0); }
  [[nodiscard]] static std::size_t block_count(const char* block) {
    std::size_t n;
    __builtin_memcpy(&n, block, sizeof n);
    return n;
  }

  std::uint64_t bits_ = kNullBits;
};

static_assert(std::endian::native == std::endian::little, "short strings are read in place");
static_assert(sizeof(void*) == 8);

struct JsonValue::Member {
  JsonValue key;  // a string
  JsonValue value;

  [[nodiscard]] std::string_view name() const { return key.as_string(); }
  bool operator==(const Member& other) const = default;
};

static_assert(sizeof(JsonValue) == 8);
static_assert(sizeof(JsonValue::Member) == 16);

}  // namespace tarnwick
