#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_arena.h"
#include "json/json_lexer.h"
#include "json/json_value.h"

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
  void cache_order(const JsonValue::Member* members, const std::string_view* keys,
                   const std::uint32_t* order, std::size_t count);

  // First, at the builder's own address, for the shortest reach to the cursor.
  JsonLexer lexer_;
  // Blocks of the values read, declared before the levels so it is given up after them.
  JsonArena arena_;
  std::array<Level, kJsonMaxDepth> levels_{};
  // The keys and member order of the last unsorted object that was sorted; the next object
  // with the same keys reuses the order.
  static constexpr std::size_t kCachedKeys = 16;
  std::size_t cached_count_ = std::size_t(-1);
  std::string cached_keys_[kCachedKeys];
  // The bits of each cached key that is a short string, else 0.
  std::uint64_t cached_bits_[kCachedKeys] = {};
  std::uint32_t cached_order_[kCachedKeys];
};

}  // namespace tarnwick
