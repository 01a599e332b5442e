/*
 * Builds, copies, edits, compares and frees JSON values that are packed into one 64-bit word. The
 * factories put small data straight into the word and the rest into a block, then store the
 * block's address under a tag; accessors check the tag or kind before they read. A flag bit beside
 * the address says whether the arena or the heap takes the block back. Code that resizes a block
 * must write fresh bits afterwards, since the old word may name memory that is gone. Lookup and
 * equality of objects rely on the key order that make_object and set keep.
 */
#include "json/json_value.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <variant>

#include "json/json_arena.h"

namespace tarnwick {

namespace {

// A quiet NaN with its sign bit clear, so that it fails the is_boxed test and still reads as a
// double.
constexpr std::uint64_t kCanonicalNan = 0x7FF8'0000'0000'0000u;

// A big integer's block: its kind, then its bits.
constexpr std::size_t kBigIntBlock = 16;

JsonValue* array_items(char* block) {
  return reinterpret_cast<JsonValue*>(block + sizeof(std::size_t));
}

JsonValue::Member* object_members(char* block) {
  return reinterpret_cast<JsonValue::Member*>(block + sizeof(std::size_t));
}

void set_count(char* block, std::size_t n) {
  std::memcpy(block, &n, sizeof n);
}

}  // namespace

char* JsonValue::allocate(std::size_t bytes) {
  return reallocate(nullptr, bytes);
}

char* JsonValue::reallocate(char* old_block, std::size_t bytes) {
  void* block = std::realloc(old_block, bytes);
  // A failed realloc leaves the old block as it was, and callers change bits_ only after this
  // returns, so the value stays usable when this throws.
  if (block == nullptr) throw std::bad_alloc();
  // The payload holds 48 bits of address, as every 64-bit system gives its processes.
  if ((reinterpret_cast<std::uintptr_t>(block) & ~kPayloadBits) != 0) std::abort();
  return static_cast<char*>(block);
}

std::uint64_t JsonValue::heap_string_bits(const char* p, std::size_t n) {
  char* block = allocate(kBlockHeader + std::max<std::size_t>(n, 16));
  set_count(block, n);
  // Copying at least 16 bytes reads past a shorter text, which is why the caller must guarantee
  // that many readable bytes at p.
  std::memcpy(block + kBlockHeader, p, std::max<std::size_t>(n, 16));
  return block_bits(Tag::HeapString, block);
}

std::uint64_t JsonValue::allocate_bits(Tag tag, std::size_t bytes, JsonArena& arena, char** block) {
  if (bytes <= JsonArena::kMaxBlock) {
    *block = arena.allocate(bytes);
    return block_bits(tag, *block) | kArenaBit;
  }
  *block = allocate(bytes);
  return block_bits(tag, *block);
}

std::uint64_t JsonValue::heap_string_bits(const char* p, std::size_t n, JsonArena& arena) {
  char* block = arena.allocate(kBlockHeader + std::max<std::size_t>(n, 16));
  set_count(block, n);
  std::memcpy(block + kBlockHeader, p, std::max<std::size_t>(n, 16));
  return block_bits(Tag::HeapString, block) | kArenaBit;
}

std::uint64_t JsonValue::string_bits(std::string_view s, JsonArena& arena) {
  const std::size_t n = s.size();
  char* block = nullptr;
  const std::uint64_t bits =
      allocate_bits(Tag::HeapString, kBlockHeader + std::max<std::size_t>(n, 16), arena, &block);
  set_count(block, n);
  // Copies exactly n bytes, as nothing promises more behind a view; for a text of 6 bytes the
  // other 10 of the block stay unset.
  std::memcpy(block + kBlockHeader, s.data(), n);
  return bits;
}

// Leaves bits_ alone, so the caller has to store the returned address with block_bits. In the
// arena case the new block is allocated before the old one is released, so a throw loses nothing;
// the smaller of the two sizes is copied, which covers shrinking too.
char* JsonValue::regrow(std::size_t old_bytes, std::size_t bytes) {
  char* old_block = block();
  if (!in_arena()) return reallocate(old_block, bytes);
  char* moved = allocate(bytes);
  std::memcpy(moved, old_block, std::min(old_bytes, bytes));
  JsonArena::release(old_block);
  return moved;
}

std::uint64_t JsonValue::string_bits(std::string_view s) {
  const std::size_t n = s.size();
  if (n <= kShortStringMax) {
    // short_string_bits loads 8 bytes whatever the length, so the text first goes into a buffer of
    // that size.
    char word[8] = {};
    std::memcpy(word, s.data(), n);
    return short_string_bits(word, n);
  }
  char* block = allocate(kBlockHeader + std::max<std::size_t>(n, 16));
  set_count(block, n);
  std::memcpy(block + kBlockHeader, s.data(), n);
  return block_bits(Tag::HeapString, block);
}

JsonValue::JsonValue(Array items) {
  if (items.empty()) {
    // An empty array has a zero payload and no block; release_block and as_array test for that
    // null address.
    bits_ = boxed(Tag::Array, 0);
    return;
  }
  char* block = allocate(kBlockHeader + items.size() * sizeof(JsonValue));
  set_count(block, items.size());
  JsonValue* to = array_items(block);
  // Moving leaves each source item without a block, so destroying the vector frees nothing that
  // the new array now holds.
  for (JsonValue& item : items) new (to++) JsonValue(std::move(item));
  bits_ = block_bits(Tag::Array, block);
}

JsonValue JsonValue::integer(std::int64_t n) {
  // The range is -2^47 up to 2^47 - 1; 2^47 itself would set bit 47 of the payload, which kind()
  // takes as the sign, and so goes to a block.
  if (n >= -kInlineIntLimit && n < kInlineIntLimit) {
    return JsonValue(inline_int_bits(n), 0);
  }
  char* block = allocate(kBigIntBlock);
  const auto kind = static_cast<std::uint64_t>(n >= 0 ? Kind::Unsigned : Kind::Signed);
  std::memcpy(block, &kind, 8);
  std::memcpy(block + 8, &n, 8);
  return JsonValue(block_bits(Tag::BigInt, block), 0);
}

JsonValue JsonValue::unsigned_integer(std::uint64_t n) {
  // Small values share the inline form of integer(), so a number has the same kind and bits
  // whichever factory made it.
  if (n < static_cast<std::uint64_t>(kInlineIntLimit)) return integer(static_cast<std::int64_t>(n));
  char* block = allocate(kBigIntBlock);
  const auto kind = static_cast<std::uint64_t>(Kind::Unsigned);
  std::memcpy(block, &kind, 8);
  std::memcpy(block + 8, &n, 8);
  return JsonValue(block_bits(Tag::BigInt, block), 0);
}

JsonValue JsonValue::floating(double d) noexcept {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  // A NaN with the sign and quiet bits set would be taken for a tagged value. Negative infinity,
  // 0xFFF0'0000'0000'0000, lacks the quiet bit and passes through unchanged.
  if ((bits & kBoxBits) == kBoxBits) bits = kCanonicalNan;
  return JsonValue(bits, 0);
}

JsonValue JsonValue::make_object(Object members) {
  const auto key_order = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Members that arrive sorted with unique keys (every object this program writes) stay as
  // they are; otherwise a stable sort keeps repeated keys in arrival order and the last of
  // each run wins.
  const auto unsorted =
      std::adjacent_find(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return !(a.first < b.first); });
  if (unsorted != members.end()) {
    std::stable_sort(members.begin(), members.end(), key_order);
    auto kept = members.begin();
    // `kept` marks the last member retained. With a:1, a:2, b:3 the second a overwrites slot 0, b
    // moves to slot 1, and the erase drops slot 2.
    for (auto it = members.begin() + 1; it != members.end(); ++it) {
      if (kept->first != it->first) ++kept;
      // While no key has repeated, `kept` and `it` are the same slot, and the test avoids moving a
      // string onto itself.
      if (kept != it) *kept = std::move(*it);
    }
    members.erase(kept + 1, members.end());
  }
  if (members.empty()) return empty(Tag::Object);
  char* block = allocate(kBlockHeader + members.size() * sizeof(Member));
  set_count(block, members.size());
  Member* to = object_members(block);
  for (auto& [key, value] : members) new (to++) Member{JsonValue(key), std::move(value)};
  return JsonValue(block_bits(Tag::Object, block), 0);
}

// Copies deeply, and to the heap even when the source lies in an arena. Until the new block is
// ready bits_ still names the source's block; if an allocation throws, the destructor does not run
// for this unfinished value, so the source's block is not released here.
JsonValue::JsonValue(const JsonValue& other) : bits_(other.bits_) {
  if (!other.owns_block()) return;
  const char* from = other.block();
  switch (other.tag()) {
    case Tag::BigInt: {
      char* block = allocate(kBigIntBlock);
      std::memcpy(block, from, kBigIntBlock);
      bits_ = block_bits(Tag::BigInt, block);
      break;
    }
    case Tag::HeapString:
      // The source block holds at least 16 text bytes, as this call needs. The plain flag is not
      // carried over to the copy.
      bits_ = heap_string_bits(from + kBlockHeader, block_count(from));
      break;
    case Tag::Array: {
      const std::span<const JsonValue> items = other.as_array();
      char* block = allocate(kBlockHeader + items.size() * sizeof(JsonValue));
      set_count(block, items.size());
      std::uninitialized_copy(items.begin(), items.end(), array_items(block));
      bits_ = block_bits(Tag::Array, block);
      break;
    }
    // Only Object reaches this, since owns_block has let through just the four tags from BigInt to
    // Object.
    default: {
      const std::span<const Member> members = other.as_object();
      char* block = allocate(kBlockHeader + members.size() * sizeof(Member));
      set_count(block, members.size());
      std::uninitialized_copy(members.begin(), members.end(), object_members(block));
      bits_ = block_bits(Tag::Object, block);
      break;
    }
  }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  // The full copy exists before the old content is released, so a failed allocation leaves this
  // value unchanged, and `other` may be a part of it.
  if (this != &other) *this = JsonValue(other);
  return *this;
}

void JsonValue::release_block() noexcept {
  char* b = block();
  if (b == nullptr) return;
  // Children are destroyed while the block is still there, and this recurses through nested
  // containers. bits_ keeps the old address, so a caller must overwrite it or be ending the
  // value's life.
  if (holds(Tag::Array)) {
    std::destroy_n(array_items(b), block_count(b));
  } else if (holds(Tag::Object)) {
    std::destroy_n(object_members(b), block_count(b));
  }
  if (in_arena()) {
    JsonArena::release(b);
  } else {
    std::free(b);
  }
}

JsonValue::Kind JsonValue::big_int_kind() const noexcept {
  std::uint64_t kind;
  std::memcpy(&kind, block(), 8);
  return static_cast<Kind>(kind);
}

void JsonValue::wrong_kind() {
  throw std::bad_variant_access();
}

bool JsonValue::as_bool() const {
  if (!holds(Tag::Bool)) wrong_kind();
  return (bits_ & 1) != 0;
}

std::uint64_t JsonValue::as_unsigned() const {
  if (kind() != Kind::Unsigned) wrong_kind();
  // An Unsigned kind means bit 47 is clear, so the payload is the number and needs no sign
  // extension.
  if (holds(Tag::Int)) return bits_ & kPayloadBits;
  std::uint64_t n;
  std::memcpy(&n, block() + 8, 8);
  return n;
}

std::int64_t JsonValue::as_signed() const {
  if (kind() != Kind::Signed) wrong_kind();
  // Shifting left by 16 brings bit 47 to the top, and the arithmetic shift back copies it down:
  // payload 0xFFFF'FFFF'FFFF becomes -1.
  if (holds(Tag::Int)) return static_cast<std::int64_t>(bits_ << 16) >> 16;
  std::int64_t n;
  std::memcpy(&n, block() + 8, 8);
  return n;
}

double JsonValue::as_double() const {
  if (is_boxed()) wrong_kind();
  return std::bit_cast<double>(bits_);
}

std::span<const JsonValue> JsonValue::as_array() const {
  if (!holds(Tag::Array)) wrong_kind();
  char* b = block();
  if (b == nullptr) return {};
  return {array_items(b), block_count(b)};
}

std::span<JsonValue> JsonValue::as_array() {
  if (!holds(Tag::Array)) wrong_kind();
  char* b = block();
  if (b == nullptr) return {};
  return {array_items(b), block_count(b)};
}

std::span<const JsonValue::Member> JsonValue::as_object() const {
  if (!holds(Tag::Object)) wrong_kind();
  char* b = block();
  if (b == nullptr) return {};
  return {object_members(b), block_count(b)};
}

std::span<JsonValue::Member> JsonValue::as_object() {
  if (!holds(Tag::Object)) wrong_kind();
  char* b = block();
  if (b == nullptr) return {};
  return {object_members(b), block_count(b)};
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const std::span<const Member> members = as_object();
  // The binary search holds only while members stay in byte order of their keys, so keys must not
  // be changed through as_object.
  const auto it =
      std::lower_bound(members.begin(), members.end(), key,
                       [](const Member& member, std::string_view k) { return member.name() < k; });
  if (it == members.end() || it->name() != key) return nullptr;
  return &it->value;
}

JsonValue* JsonValue::find(std::string_view key) {
  // as_const selects the const overload; without it this function would call itself forever.
  return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

void JsonValue::set(std::string_view key, JsonValue value) {
  if (JsonValue* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  // find also gives nullptr for a value that is no object; as_object then throws before anything
  // has changed.
  const std::span<Member> members = as_object();
  // Kept as an index because regrow may move the block and leave iterators dangling.
  const auto at = static_cast<std::size_t>(
      std::lower_bound(members.begin(), members.end(), key,
                       [](const Member& member, std::string_view k) { return member.name() < k; }) -
      members.begin());
  const std::size_t count = members.size() + 1;
  // Made before regrow, because `key` may point into this object's block and because an allocation
  // that throws after it would leave bits_ naming the old block.
  JsonValue key_value(key);
  char* b =
      regrow(kBlockHeader + (count - 1) * sizeof(Member), kBlockHeader + count * sizeof(Member));
  set_count(b, count);
  // Members are moved as plain bytes.
  Member* m = object_members(b);
  // Opens the slot: adding b to a and c gives at = 1 and count = 3, so one member moves up.
  std::memmove(static_cast<void*>(m + at + 1), static_cast<void*>(m + at),
               (count - 1 - at) * sizeof(Member));
  // The slot still has the bytes of the member that moved up, so it is constructed over; an
  // assignment would release blocks that member now owns.
  new (m + at) Member{std::move(key_value), std::move(value)};
  bits_ = block_bits(Tag::Object, b);
}

char* JsonValue::resize_string(std::size_t size) {
  if (!is_string()) wrong_kind();
  const std::size_t bytes = kBlockHeader + std::max<std::size_t>(size, 16);
  char* b = nullptr;
  if (holds(Tag::HeapString)) {
    b = regrow(kBlockHeader + std::max<std::size_t>(block_count(block()), 16), bytes);
  } else {
    const std::string_view text = as_string();
    b = allocate(bytes);
    // The text lies inside bits_ itself, so it must be copied out before bits_ is replaced below.
    std::memcpy(b + kBlockHeader, text.data(), std::min(size, text.size()));
  }
  set_count(b, size);
  // The result is a heap string even at 5 bytes or fewer, and the fresh bits drop the arena and
  // plain flags.
  bits_ = block_bits(Tag::HeapString, b);
  return b + kBlockHeader;
}

bool JsonValue::operator==(const JsonValue& other) const {
  const Kind k = kind();
  // Kinds must match first, so integer 1 and double 1.0 differ.
  if (k != other.kind()) return false;
  switch (k) {
    case Kind::Double:
      return as_double() == other.as_double();
    case Kind::Unsigned:
      return as_unsigned() == other.as_unsigned();
    case Kind::Signed:
      return as_signed() == other.as_signed();
    case Kind::String:
      // Compares text, not bits, because the same short text can be held inline or, after
      // resize_string, in a block.
      return as_string() == other.as_string();
    case Kind::Array: {
      const auto a = as_array();
      const auto b = other.as_array();
      return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    case Kind::Object: {
      const auto a = as_object();
      const auto b = other.as_object();
      // Both sides are in key order without repeats, so comparing member by member is enough
      // whatever order they were built in.
      return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    default:
      // Null and Bool remain here, and both lie wholly in the word.
      return bits_ == other.bits_;
  }
}

}  // namespace tarnwick
