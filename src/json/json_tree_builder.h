#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json_arena.h"
#include "json/json_lexer.h"
#include "json/json_value.h"
#include "json/key_order.h"

namespace tarnwick {

/// Builds the tree of a value from the tokens of its JsonLexer: read_json reads whole texts
/// with it; the request reader walks the lexer itself and builds only the values it keeps.
/// The blocks of the values come from the builder's arena; each object's members are put in
/// key order, the last of repeated keys kept. The lexer lives in the builder, so that the
/// builder's loops reach the cursor without a pointer to follow.
class JsonTreeBuilder {
 public:
  explicit JsonTreeBuilder(std::string_view text) : lexer_(text) {}
  JsonTreeBuilder(const JsonTreeBuilder&) = delete;
  JsonTreeBuilder& operator=(const JsonTreeBuilder&) = delete;
  ~JsonTreeBuilder();

  /// Reads the value at the lexer's cursor into `out`; `depth` levels are already open
  /// (limit kJsonMaxDepth). On a fault the lexer tells it, and `out` is unchanged.
  [[nodiscard]] bool read_value(JsonValue& out, int depth);
  /// The lexer over the text, for the steps between values and for its faults.
  [[nodiscard]] JsonLexer& lexer() { return lexer_; }

 private:
  bool parse_into(JsonValue& out, int depth);
  /// Reads the string whose quote is next as a value's bits.
  bool read_string_bits(std::uint64_t* bits);
  bool parse_number(JsonValue& out);
  /// The numbers that parse_number leaves, and every number fault.
  [[gnu::noinline]] bool parse_number_in_full(JsonValue& out);
  bool parse_array(JsonValue& out, int depth);
  bool parse_object(JsonValue& out, int depth);
  /// Strings at least this long that need no escape are marked so (JsonValue::kPlainBit).
  static constexpr std::size_t kPlainStringMin = 256;
  [[nodiscard]] std::uint64_t string_bits(std::string_view text);

  // The items of the open container at one depth (only one is open at each), after room
  // for the count of the block they become.
  struct Level {
    char* block = nullptr;
    std::size_t used = 0;
    std::size_t capacity = 0;
  };
  template <typename Item>
  Item* push_item(Level& level);
  std::uint64_t take_block(JsonValue::Tag tag, Level& level);
  std::uint64_t take_members(Level& level);
  void keep_key_bits(const JsonValue::Member* members, std::size_t count);

  // First, at the builder's own address, for the shortest reach to the cursor.
  JsonLexer lexer_;
  // Blocks of the values read, declared before the levels so it is given up after them.
  JsonArena arena_;
  std::array<Level, kJsonMaxDepth> levels_{};
  // The key order of the last object put in order (or found in order), for like objects.
  KeyOrderCache key_order_{KeyOrderCache::Keys::Move};
  // The bits of each key it holds that is a short string, else 0: equal bits are equal keys.
  std::array<std::uint64_t, KeyOrderCache::kMaxKeys> key_bits_{};
  // The texts of the keys of the object being taken, when it has at most kMaxKeys.
  std::array<std::string_view, KeyOrderCache::kMaxKeys> key_texts_;
};

}  // namespace tarnwick
