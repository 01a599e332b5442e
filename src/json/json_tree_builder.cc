#include "json/json_tree_builder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_chars.h"
#include "json/key_order.h"

namespace tarnwick {

using key_order::key_less;

// Items of containers left open by a fault are released here.
JsonTreeBuilder::~JsonTreeBuilder() {
  for (Level& level : levels_) {
    if (level.block == nullptr) continue;
    std::destroy_n(reinterpret_cast<JsonValue*>(level.block + JsonValue::kBlockHeader),
                   level.used / sizeof(JsonValue));
    std::free(level.block);
  }
}

bool JsonTreeBuilder::read_value(JsonValue& out, int depth) {
  JsonValue value;
  if (!parse_into(value, depth)) return false;
  out = std::move(value);
  return true;
}

// Builds the value in `out`, which is null.
bool JsonTreeBuilder::parse_into(JsonValue& out, int depth) {
  const int c = lexer_.peek();
  switch (c) {
    case '"': {
      return read_string_bits(&out.bits_);
    }
    case '[':
      return parse_array(out, depth);
    case '{':
      return parse_object(out, depth);
    case 't':
      out = JsonValue(true);
      return lexer_.read_literal("true");
    case 'f':
      out = JsonValue(false);
      return lexer_.read_literal("false");
    case 'n':
      return lexer_.read_literal("null");
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return parse_number(out);
    case -1:
      return lexer_.fail_at_peek(JsonFault::EofWhileParsingValue);
    default:
      return lexer_.fail_at_peek(JsonFault::ExpectedValue);
  }
}

// A short plain string straight from the text without a look at its bytes; the 16 bytes
// readable there may be read again: a string of 6 to 15 bytes takes them in one fixed-size
// copy into its arena block.
[[gnu::always_inline]] inline bool JsonTreeBuilder::read_string_bits(std::uint64_t* bits) {
  std::string_view text;
  switch (lexer_.read_string_view(text)) {
    case JsonLexer::StringRead::ShortPlain: {
      const std::size_t n = text.size();
      if (n <= JsonValue::kShortStringMax) {
        // No byte to escape.
        *bits = JsonValue::short_plain_string_bits(text.data(), n);
      } else {
        char* block = arena_.allocate(JsonValue::kBlockHeader + 16);
        std::memcpy(block, &n, sizeof n);
        std::memcpy(block + JsonValue::kBlockHeader, text.data(), 16);
        *bits = JsonValue::block_bits(JsonValue::Tag::HeapString, block) | JsonValue::kArenaBit;
      }
      return true;
    }
    case JsonLexer::StringRead::Other:
      *bits = string_bits(text);
      return true;
    case JsonLexer::StringRead::Failed:
      break;
  }
  return false;
}

// A string that read_string_view gave as a value's bits; short ones are made with
// fixed-size copies where 16 bytes may be read.
std::uint64_t JsonTreeBuilder::string_bits(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 16 && lexer_.wide_readable(text.data())) {
    if (n <= JsonValue::kShortStringMax) return JsonValue::short_string_bits(text.data(), n);
    return JsonValue::heap_string_bits(text.data(), n, arena_);
  }
  if (n <= JsonValue::kShortStringMax) return JsonValue::string_bits(text);
  const std::uint64_t bits = JsonValue::string_bits(text, arena_);
  // A long string read straight from the text had no escape, so it needs none.
  const bool from_text = lexer_.in_text(text.data());
  return n >= kPlainStringMin && from_text ? bits | JsonValue::kPlainBit : bits;
}

// The common numbers at once; the others (and every fault) go through the lexer's
// read_number.
[[gnu::always_inline]] inline bool JsonTreeBuilder::parse_number(JsonValue& out) {
  JsonNumber number;
  if (!lexer_.read_common_number(number)) return parse_number_in_full(out);
  if (number.kind == JsonValue::Kind::Double) {
    // Finite, so its bits are the value's.
    out.bits_ = std::bit_cast<std::uint64_t>(number.double_value);
  } else if (number.kind == JsonValue::Kind::Signed) {
    if (number.signed_value >= -JsonValue::kInlineIntLimit) {
      out.bits_ = JsonValue::inline_int_bits(number.signed_value);
    } else {
      out = JsonValue::integer(number.signed_value);
    }
  } else if (number.unsigned_value < static_cast<std::uint64_t>(JsonValue::kInlineIntLimit)) {
    out.bits_ = JsonValue::inline_int_bits(static_cast<std::int64_t>(number.unsigned_value));
  } else {
    out = JsonValue::unsigned_integer(number.unsigned_value);
  }
  return true;
}

bool JsonTreeBuilder::parse_number_in_full(JsonValue& out) {
  JsonNumber number;
  if (!lexer_.read_number(number)) return false;
  out = number.to_value();
  return true;
}

// Room for one more item of `Item` (a value or a member) at the end of `level`, made null.
template <typename Item>
Item* JsonTreeBuilder::push_item(Level& level) {
  if (level.capacity - level.used < sizeof(Item)) [[unlikely]] {
    level.capacity = std::max<std::size_t>(256, level.capacity * 2);
    level.block = JsonValue::reallocate(level.block, JsonValue::kBlockHeader + level.capacity);
  }
  auto* item = new (level.block + JsonValue::kBlockHeader + level.used) Item();
  level.used += sizeof(Item);
  return item;
}

// The items of `level` as the bits of a block of their own under `tag`; a large level
// becomes the block itself (shrunk in place), so a long array is never held twice.
std::uint64_t JsonTreeBuilder::take_block(JsonValue::Tag tag, Level& level) {
  constexpr std::size_t kGivenAway = std::size_t{64} << 10;
  const std::size_t count =
      level.used / (tag == JsonValue::Tag::Array ? sizeof(JsonValue) : sizeof(JsonValue::Member));
  char* block = nullptr;
  std::uint64_t bits = 0;
  if (level.used >= kGivenAway) {
    block = JsonValue::reallocate(level.block, JsonValue::kBlockHeader + level.used);
    bits = JsonValue::block_bits(tag, block);
    level = Level{};
  } else {
    bits = JsonValue::allocate_bits(tag, JsonValue::kBlockHeader + level.used, arena_, &block);
    std::memcpy(block + JsonValue::kBlockHeader, level.block + JsonValue::kBlockHeader, level.used);
    level.used = 0;
  }
  std::memcpy(block, &count, sizeof count);
  return bits;
}

bool JsonTreeBuilder::parse_array(JsonValue& out, int depth) {
  if (depth >= kJsonMaxDepth) return lexer_.fail_at_peek(JsonFault::RecursionLimitExceeded);
  lexer_.advance();
  Level& level = levels_[static_cast<std::size_t>(depth)];
  JsonLexer::Step step = lexer_.next_element(true);
  for (; step == JsonLexer::Step::Item; step = lexer_.next_element(false)) {
    // The element's first byte is next. Objects and strings (arrays of records or of
    // names) are read without the dispatch.
    JsonValue& item = *push_item<JsonValue>(level);
    const char c = lexer_.next_byte();
    const bool read = c == '{'   ? parse_object(item, depth + 1)
                      : c == '"' ? read_string_bits(&item.bits_)
                                 : parse_into(item, depth + 1);
    if (!read) return false;
  }
  if (step == JsonLexer::Step::Failed) return false;
  if (level.used == 0) {
    out = JsonValue::empty(JsonValue::Tag::Array);
    return true;
  }
  out.bits_ = take_block(JsonValue::Tag::Array, level);
  return true;
}

bool JsonTreeBuilder::parse_object(JsonValue& out, int depth) {
  if (depth >= kJsonMaxDepth) return lexer_.fail_at_peek(JsonFault::RecursionLimitExceeded);
  lexer_.advance();
  Level& level = levels_[static_cast<std::size_t>(depth)];
  JsonLexer::Step step = lexer_.next_member(true);
  for (; step == JsonLexer::Step::Item; step = lexer_.next_member(false)) {
    std::uint64_t key = 0;
    if (!read_string_bits(&key)) return false;
    JsonValue::Member* member = push_item<JsonValue::Member>(level);
    member->key.bits_ = key;
    if (!lexer_.read_colon()) return false;
    // Strings, numbers and literals that follow the colon directly are read without the
    // dispatch.
    const char c = lexer_.next_byte();
    bool read = false;
    if (c == '"') {
      read = read_string_bits(&member->value.bits_);
    } else if (json_chars::is_digit(c) || c == '-') {
      read = parse_number(member->value);
    } else if (c == 't') {
      member->value = JsonValue(true);
      read = lexer_.read_literal("true");
    } else if (c == 'f') {
      member->value = JsonValue(false);
      read = lexer_.read_literal("false");
    } else {
      read = parse_into(member->value, depth + 1);
    }
    if (!read) return false;
  }
  if (step == JsonLexer::Step::Failed) return false;
  if (level.used == 0) {
    out = JsonValue::empty(JsonValue::Tag::Object);
    return true;
  }
  out.bits_ = take_members(level);
  return true;
}

// The members of `level` as the bits of an object block, in key order, the last of
// repeated keys kept. Sorts an index permutation so each member moves once.
std::uint64_t JsonTreeBuilder::take_members(Level& level) {
  using Member = JsonValue::Member;
  constexpr std::size_t kMaxKeys = KeyOrderCache::kMaxKeys;
  const std::size_t count = level.used / sizeof(Member);
  Member* members = reinterpret_cast<Member*>(level.block + JsonValue::kBlockHeader);
  // Objects like the last one sorted (arrays of like objects), their short keys equal by
  // their bits, take the cached order without a look at their keys' texts.
  if (key_order_.holds_count(count) && key_order_.unique()) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < count; ++i) differ |= members[i].key.bits_ ^ key_bits_[i];
    if (differ == 0) {
      // At most kMaxKeys members: an arena block.
      static_assert(JsonValue::kBlockHeader + kMaxKeys * sizeof(Member) <= JsonArena::kMaxBlock);
      char* block = arena_.allocate(JsonValue::kBlockHeader + level.used);
      const std::uint64_t bits =
          JsonValue::block_bits(JsonValue::Tag::Object, block) | JsonValue::kArenaBit;
      std::memcpy(block, &count, sizeof count);
      auto* to = reinterpret_cast<Member*>(block + JsonValue::kBlockHeader);
      const std::uint32_t* order = key_order_.order();
      // Members move as plain bytes.
      for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(static_cast<void*>(&to[i]), &members[order[i]], sizeof(Member));
      }
      level.used = 0;
      return bits;
    }
  }
  // The keys' texts, then their order: most objects are small enough for the builder's
  // array.
  std::vector<std::string_view> large_keys;
  std::vector<std::uint32_t> large_order;
  std::string_view* keys = key_texts_.data();
  if (count > kMaxKeys) {
    large_keys.resize(count);
    keys = large_keys.data();
  }
  bool sorted = true;
  bool same_keys = key_order_.holds_count(count);
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = members[i].name();
    if (i > 0 && sorted) sorted = key_less(keys[i - 1], keys[i]);
    // Equal short keys have equal bits; other keys are compared as text.
    if (same_keys && members[i].key.bits_ != key_bits_[i]) {
      same_keys = key_order::same_text(keys[i], key_order_.key(i));
    }
  }
  const auto key_of = [keys](std::size_t i) { return keys[i]; };
  if (sorted) {
    // Sorted objects of short keys are cached too, in their own order, so the next like
    // object skips the keys' texts.
    if (!same_keys && count <= kMaxKeys) {
      key_order_.hold_in_order(count, key_of);
      keep_key_bits(members, count);
    }
    return take_block(JsonValue::Tag::Object, level);
  }
  // Unsorted keys are sorted by index and checked for repeats, unless they are the keys of
  // the last object that needed this (arrays of like objects).
  const std::uint32_t* order = key_order_.order();
  bool unique = true;
  if (count > kMaxKeys) {
    large_order.resize(count);
    for (std::size_t i = 0; i < count; ++i) large_order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(
        large_order.begin(), large_order.end(),
        [keys](std::uint32_t a, std::uint32_t b) { return key_less(keys[a], keys[b]); });
    for (std::size_t i = 0; i + 1 < count && unique; ++i) {
      unique = key_less(keys[large_order[i]], keys[large_order[i + 1]]);
    }
    order = large_order.data();
  } else {
    if (!same_keys) {
      key_order_.sort(count, key_of);
      keep_key_bits(members, count);
    }
    unique = key_order_.unique();
  }
  std::size_t kept = count;
  if (!unique) {
    for (std::size_t i = 0; i + 1 < count; ++i) {
      if (!key_less(keys[order[i]], keys[order[i + 1]])) --kept;
    }
  }
  char* block = nullptr;
  const std::uint64_t bits = JsonValue::allocate_bits(
      JsonValue::Tag::Object, JsonValue::kBlockHeader + kept * sizeof(Member), arena_, &block);
  std::memcpy(block, &kept, sizeof kept);
  char* to = block + JsonValue::kBlockHeader;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t at = order[i];
    if (!unique && i + 1 < count && !key_less(keys[at], keys[order[i + 1]])) {
      std::destroy_at(&members[at]);
      continue;
    }
    // Members move as plain bytes.
    std::memcpy(to, static_cast<const void*>(&members[at]), sizeof(Member));
    to += sizeof(Member);
  }
  level.used = 0;
  return bits;
}

// Keeps beside the keys just cached the bits of each that is a short string, else 0 (which
// no key's bits are).
void JsonTreeBuilder::keep_key_bits(const JsonValue::Member* members, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    key_bits_[i] = members[i].key.holds(JsonValue::Tag::ShortString) ? members[i].key.bits_ : 0;
  }
}

}  // namespace tarnwick
