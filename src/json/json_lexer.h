#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/decimal_digits.h"
#include "json/byte_chunk.h"
#include "json/json_chars.h"
#include "json/json_read_error.h"
#include "json/json_value.h"

namespace tarnwick {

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
/// the cursor and the grammar steps between them. JsonTreeBuilder, the request reader and
/// the iterative skipper are built on it; it tells the faults as JsonReadError rows, and the
/// readers built on it keep to kJsonMaxDepth.
/// Every step returns false (or Step::Failed) after recording the first fault; error() then
/// tells where. The steps taken once per token have their common case inline, so the readers
/// built on the lexer keep them in their loops.
class JsonLexer {
 public:
  explicit JsonLexer(std::string_view text);
  JsonLexer(const JsonLexer&) = delete;
  JsonLexer& operator=(const JsonLexer&) = delete;

  /// Skips JSON white space; the next byte (not consumed), or -1 at the end of the text.
  [[nodiscard]] int peek();
  /// The byte at the cursor as it stands, white space not skipped; a space at the end of
  /// the text, as no token starts with one.
  [[nodiscard]] char next_byte() const { return pos_ != end_ ? *pos_ : ' '; }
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
  /// Inside an array: consumes `,` or `]`; Item when an element follows, its first byte next.
  [[nodiscard]] Step next_element(bool first) {
    // Compact text: a comma directly followed by the first byte of an object, a string or
    // a number (arrays of records, of names, of numbers).
    if (!first && end_ - pos_ >= 2 && pos_[0] == ',' &&
        (pos_[1] == '{' || pos_[1] == '"' || json_chars::is_digit(pos_[1]))) {
      ++pos_;
      return Step::Item;
    }
    return next_element_in_full(first);
  }
  /// Inside an object: consumes `,` or `}`; Item when a key (its quote next) follows.
  [[nodiscard]] Step next_member(bool first) {
    // Compact text: the first key's quote, or a comma directly followed by the next one's,
    // or the closing brace.
    if (first ? pos_ != end_ && *pos_ == '"'
              : end_ - pos_ >= 2 && pos_[0] == ',' && pos_[1] == '"') {
      pos_ += first ? 0 : 1;
      return Step::Item;
    }
    if (pos_ != end_ && *pos_ == '}') {
      ++pos_;
      return Step::End;
    }
    return next_member_in_full(first);
  }
  /// Consumes the `:` after a key.
  [[nodiscard]] bool read_colon() {
    if (pos_ != end_ && *pos_ == ':') {
      ++pos_;
      return true;
    }
    return read_colon_in_full();
  }

  /// Reads the string whose opening quote is next, escapes resolved.
  [[nodiscard]] bool read_string(std::string& out);
  /// How read_string_view read a string. ShortPlain: fewer than 16 bytes, none of which JSON
  /// text escapes, read where they lie with 16 bytes readable from their start.
  enum class StringRead : std::uint8_t { Failed, ShortPlain, Other };
  /// Reads the string whose opening quote is next into `text`, escapes resolved: where it
  /// lies in the text, or in a buffer of the lexer's that the next string may reuse.
  [[nodiscard]] StringRead read_string_view(std::string_view& text) {
    // The short plain string (its closing quote within 16 bytes, nothing before it to
    // check) without a loop; anything else goes the full way.
    if (end_ - pos_ > 16) {
      const unsigned mask = byte_chunk::read_stop_mask(byte_chunk::load(pos_ + 1));
      if (mask != 0) {
        const int length = __builtin_ctz(mask);
        if (pos_[1 + length] == '"') {
          text = std::string_view(pos_ + 1, static_cast<std::size_t>(length));
          pos_ += length + 2;
          return StringRead::ShortPlain;
        }
      }
    }
    // Returned by value, so that `text` stays out of memory in the fast path.
    text = read_string_in_full();
    return text.data() != nullptr ? StringRead::Other : StringRead::Failed;
  }
  /// Whether 16 bytes may be read at `p`, the start of a string that read_string_view gave.
  [[nodiscard]] bool wide_readable(const char* p) const {
    return p == scratch_.get() || (p >= begin_ && end_ - p >= 16);
  }
  /// Whether `p` lies in the text (a string read where it lies, with no escape).
  [[nodiscard]] bool in_text(const char* p) const { return p >= begin_ && p < end_; }

  /// Reads the number literal that starts at the next byte.
  [[nodiscard]] bool read_number(JsonNumber& out);
  /// Reads the common numbers, integers and plain decimals of up to 18 digits away from the
  /// end of the text, 8 digits at a time; false, with nothing consumed or recorded, for
  /// any other (read_number reads those, and tells every fault).
  [[nodiscard]] [[gnu::always_inline]] bool read_common_number(JsonNumber& out);
  /// Reads the literal `word` (true, false, null) whose first byte is next.
  [[nodiscard]] bool read_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - pos_) >= word.size() &&
        std::memcmp(pos_, word.data(), word.size()) == 0) {
      pos_ += word.size();
      return true;
    }
    return read_literal_in_full(word);
  }
  /// Checks one value against the JSON grammar without keeping it, at any depth,
  /// iteratively: a number of any magnitude or length and any \u escape of four hex
  /// digits (a lone surrogate too) are well-formed here.
  [[nodiscard]] bool skip_value();
  /// Only white space may remain.
  [[nodiscard]] bool expect_end();

 private:
  Step next_element_in_full(bool first);
  Step next_member_in_full(bool first);
  bool read_colon_in_full();
  /// The string whose quote is next, or a null view after a fault.
  std::string_view read_string_in_full();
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
  void grow_scratch(std::size_t used, std::size_t needed);

  const char* begin_;
  const char* pos_;
  const char* end_;
  std::string message_;
  std::size_t fault_offset_ = 0;
  // Decoding buffer for strings with escapes, kept across strings.
  std::unique_ptr<char[]> scratch_;
  std::size_t scratch_size_ = 0;
};

namespace json_number_detail {

// Reads the run of up to `limit` (at most 8) digits at `p`, 8 bytes of which may be read,
// into `value`; the count read.
inline int read_digit_run(const char* p, int limit, std::uint64_t& value) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  const int n = std::min(digit_run(word), limit);
  if (n != 0) value = value * kPowersOfTen[n] + digits_value(word, n);
  return n;
}

}  // namespace json_number_detail

inline bool JsonLexer::read_common_number(JsonNumber& out) {
  using json_chars::is_digit;
  using json_number_detail::read_digit_run;
  constexpr int kMaxDigits = 18;
  const char* p = pos_;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  // Room for the digit runs' 8-byte reads.
  if (end_ - digits <= kMaxDigits + 9 || !is_digit(*p)) return false;
  std::uint64_t value = 0;
  if (*p == '0') {
    ++p;
  } else {
    p += read_digit_run(p, 8, value);
    if (p == digits + 8) {
      p += read_digit_run(p, 8, value);
      if (p == digits + 16) p += read_digit_run(p, kMaxDigits - 16, value);
    }
  }
  if (*p == '.') {
    const char* fraction = ++p;
    // The digits of both parts together are at most kMaxDigits.
    const auto room = [&] { return kMaxDigits + 1 - static_cast<int>(p - digits); };
    const int run = read_digit_run(p, std::min(8, room()), value);
    p += run;
    if (run == 8) {
      p += read_digit_run(p, std::min(8, room()), value);
      if (p - fraction == 16) p += read_digit_run(p, std::min(8, room()), value);
    }
    if (p == fraction || is_digit(*p) || *p == 'e' || *p == 'E' ||
        value > (std::uint64_t{1} << 53)) {
      return false;
    }
    // The correctly rounded value: both operands are exact doubles.
    const double d = static_cast<double>(value) / kExactPowersOfTen[p - fraction];
    out.kind = JsonValue::Kind::Double;
    out.double_value = negative ? -d : d;
    pos_ = p;
    return true;
  }
  if (is_digit(*p) || *p == 'e' || *p == 'E' || (negative && value == 0)) return false;
  if (negative) {
    out.kind = JsonValue::Kind::Signed;
    out.signed_value = -static_cast<std::int64_t>(value);
  } else {
    out.kind = JsonValue::Kind::Unsigned;
    out.unsigned_value = value;
  }
  pos_ = p;
  return true;
}

}  // namespace tarnwick
