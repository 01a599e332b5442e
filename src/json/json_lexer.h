#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_arena.h"
#include "json/json_value.h"

namespace tarnwick {

/// Why JSON text could not be read: a fixed message and the 1-based line and column
/// (in bytes) at which the reader stopped.
struct JsonReadError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  /// "{message} at line {line} column {column}".
  [[nodiscard]] std::string to_string() const;
  bool operator==(const JsonReadError&) const = default;
};

/// The deepest nesting of arrays and objects that is read into a value.
inline constexpr int kJsonMaxDepth = 127;

/// The syntax faults of JSON text; their messages are shared by every JSON read.
enum class JsonFault : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  ControlCharacterInString,
  KeyMustBeAString,
  LoneLeadingSurrogate,
  UnexpectedEndOfHexEscape,
  InvalidCodePoint,
  TrailingComma,
  TrailingCharacters,
  RecursionLimitExceeded,
};

/// The fixed message of `fault`.
[[nodiscard]] std::string_view fault_message(JsonFault fault);

/// A number literal as read: unsigned, negative signed, or double.
struct JsonNumber {
  JsonValue::Kind kind = JsonValue::Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double double_value = 0;

  [[nodiscard]] JsonValue to_value() const;
  /// "integer `5`" or "floating point `1.5`", as a found value is described in errors.
  [[nodiscard]] std::string describe() const;
};

/// The lexer and pull reader that every JSON reader walks: tokens, strings and numbers at
/// the cursor, the grammar steps between them, and read_value, which builds the tree of a
/// whole value at the cursor. read_json, the request reader and the iterative skipper are
/// built on it; it owns the error rows and the depth limit above. Every step returns false
/// (or Step::Failed) after recording the first fault; error() then tells where.
class JsonLexer {
 public:
  explicit JsonLexer(std::string_view text);
  JsonLexer(const JsonLexer&) = delete;
  JsonLexer& operator=(const JsonLexer&) = delete;
  ~JsonLexer();

  /// Skips JSON white space; the next byte (not consumed), or -1 at the end of the text.
  [[nodiscard]] int peek();
  /// Consumes the byte that peek() returned.
  void advance() { ++pos_; }
  /// Bytes consumed so far.
  [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(pos_ - begin_); }

  /// Records `fault` noticed after `consumed` bytes; always false.
  bool fail(JsonFault fault, std::size_t consumed);
  bool fail(std::string message, std::size_t consumed);
  /// Records `fault` at the byte peek() returned (that byte counts as consumed).
  bool fail_at_peek(JsonFault fault);
  /// The recorded fault with its line and column.
  [[nodiscard]] JsonReadError error() const;

  enum class Step : std::uint8_t { Item, End, Failed };
  /// Inside an array: consumes `,` or `]`; Item when an element follows.
  [[nodiscard]] Step next_element(bool first);
  /// Inside an object: consumes `,` or `}`; Item when a key (its quote next) follows.
  [[nodiscard]] Step next_member(bool first);
  /// Consumes the `:` after a key.
  [[nodiscard]] bool read_colon();

  /// Reads the string whose opening quote is next, escapes resolved.
  [[nodiscard]] bool read_string(std::string& out);
  /// Reads the number literal that starts at the next byte.
  [[nodiscard]] bool read_number(JsonNumber& out);
  /// Reads the literal `word` (true, false, null) whose first byte is next.
  [[nodiscard]] bool read_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - pos_) >= word.size() &&
        std::memcmp(pos_, word.data(), word.size()) == 0) {
      pos_ += word.size();
      return true;
    }
    return read_literal_in_full(word);
  }
  /// Reads any value into `out`; `depth` levels are already open (limit kJsonMaxDepth).
  [[nodiscard]] bool read_value(JsonValue& out, int depth);
  /// Checks one value against the JSON grammar without keeping it, at any depth,
  /// iteratively: a number of any magnitude or length and any \u escape of four hex
  /// digits (a lone surrogate too) are well-formed here.
  [[nodiscard]] bool skip_value();
  /// Only white space may remain.
  [[nodiscard]] bool expect_end();

 private:
  /// Reads the string whose quote is next as a value's bits.
  bool read_string_bits(std::uint64_t* bits);
  template <bool kStore>
  bool scan_string(std::string_view* out);
  template <bool kStore>
  bool decode_escaped(const char* start, const char* p, std::string_view* out);
  /// The bytes of `word` one at a time, for a fault's position.
  bool read_literal_in_full(std::string_view word);
  bool decode_escape(const char*& p, char*& d);
  bool skip_escape(const char*& p);
  bool read_hex4(const char*& p, unsigned& value);
  bool check_utf8(const char*& p);
  static bool exact_double(std::uint64_t mantissa, long long exponent, bool negative,
                           JsonNumber& out);
  bool number_from_chars(const char* start, const char* end, bool negative, JsonNumber& out);
  bool skip_scalar(int c);
  bool skip_number();
  bool parse_into(JsonValue& out, int depth);
  bool parse_number(JsonValue& out);
  /// The numbers that parse_number leaves, and every number fault.
  [[gnu::noinline]] bool parse_number_in_full(JsonValue& out);
  bool parse_array(JsonValue& out, int depth);
  bool parse_object(JsonValue& out, int depth);
  /// Strings at least this long that need no escape are marked so (JsonValue::kPlainBit).
  static constexpr std::size_t kPlainStringMin = 256;
  [[nodiscard]] std::uint64_t string_bits(std::string_view text);
  /// Whether 16 bytes may be read at `p`, a string returned by scan_string.
  [[nodiscard]] bool wide_readable(const char* p) const {
    return p == scratch_.get() || (p >= begin_ && end_ - p >= 16);
  }
  void grow_scratch(std::size_t used, std::size_t needed);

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

  // Blocks of the values read, declared first so it is given up last.
  JsonArena arena_;
  const char* begin_;
  const char* pos_;
  const char* end_;
  std::string message_;
  std::size_t fault_offset_ = 0;
  // Decoding buffer for strings with escapes, kept across strings.
  std::unique_ptr<char[]> scratch_;
  std::size_t scratch_size_ = 0;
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
