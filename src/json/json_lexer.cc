#include "json/json_lexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/decimal_digits.h"
#include "base/text.h"
#include "json/byte_chunk.h"
#include "json/json_chars.h"
#include "json/json_writer.h"
#include "json/string_blocks.h"

namespace tarnwick {

namespace {

struct FaultMessage {
  JsonFault fault;
  std::string_view text;
};

// Indexed by the fault: the rows stand in the order of the enumerators (checked below).
constexpr std::array<FaultMessage, 20> kFaultMessages = {{
    {JsonFault::EofWhileParsingList, "EOF while parsing a list"},
    {JsonFault::EofWhileParsingObject, "EOF while parsing an object"},
    {JsonFault::EofWhileParsingString, "EOF while parsing a string"},
    {JsonFault::EofWhileParsingValue, "EOF while parsing a value"},
    {JsonFault::ExpectedColon, "expected `:`"},
    {JsonFault::ExpectedListCommaOrEnd, "expected `,` or `]`"},
    {JsonFault::ExpectedObjectCommaOrEnd, "expected `,` or `}`"},
    {JsonFault::ExpectedIdent, "expected ident"},
    {JsonFault::ExpectedValue, "expected value"},
    {JsonFault::InvalidEscape, "invalid escape"},
    {JsonFault::InvalidNumber, "invalid number"},
    {JsonFault::NumberOutOfRange, "number out of range"},
    {JsonFault::ControlCharacterInString,
     "control character (\\u0000-\\u001F) found while parsing a string"},
    {JsonFault::KeyMustBeAString, "key must be a string"},
    {JsonFault::LoneLeadingSurrogate, "lone leading surrogate in hex escape"},
    {JsonFault::UnexpectedEndOfHexEscape, "unexpected end of hex escape"},
    {JsonFault::InvalidCodePoint, "invalid unicode code point"},
    {JsonFault::TrailingComma, "trailing comma"},
    {JsonFault::TrailingCharacters, "trailing characters"},
    {JsonFault::RecursionLimitExceeded, "recursion limit exceeded"},
}};

constexpr bool rows_in_fault_order() {
  for (std::size_t i = 0; i < kFaultMessages.size(); ++i) {
    if (static_cast<std::size_t>(kFaultMessages[i].fault) != i) return false;
  }
  return true;
}
static_assert(rows_in_fault_order());
static_assert(kFaultMessages.size() ==
              static_cast<std::size_t>(JsonFault::RecursionLimitExceeded) + 1);

// Room a string decoder keeps ahead of its output: a 32-byte block with its escapes (at
// most 65 bytes written) plus the longest escape or UTF-8 sequence, rounded up.
constexpr std::size_t kScratchSlack = 128;

using json_chars::hex_value;
using json_chars::is_digit;

// Whether a literal that the double conversion found out of range is tiny (it rounds to
// zero) rather than huge: its decimal magnitude is below one.
bool magnitude_below_one(const char* p, const char* end) {
  if (*p == '-') ++p;
  long long exponent = 0;
  if (*p != '0') {
    for (; p != end && is_digit(*p); ++p) ++exponent;
  } else if (++p != end && *p == '.') {
    // Zeros right after the point lower the bound: 0.001 gives -2, since it is less than 0.01.
    for (++p; p != end && *p == '0'; ++p) --exponent;
  }
  while (p != end && *p != 'e' && *p != 'E') ++p;
  if (p == end) return exponent <= 0;
  ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  long long written = 0;
  // The cap keeps the multiplication from overflowing on a long run of exponent digits.
  for (; p != end; ++p) written = std::min(written * 10 + (*p - '0'), 1'000'000'000LL);
  exponent += negative ? -written : written;
  return exponent <= 0;
}

}  // namespace

std::string_view fault_message(JsonFault fault) {
  return kFaultMessages[static_cast<std::size_t>(fault)].text;
}

// Only the field that `kind` selects is meaningful; the other two may hold leftovers from an
// earlier read into the same object.
JsonValue JsonNumber::to_value() const {
  switch (kind) {
    case JsonValue::Kind::Unsigned:
      return JsonValue::unsigned_integer(unsigned_value);
    case JsonValue::Kind::Signed:
      return JsonValue::integer(signed_value);
    default:
      return JsonValue::floating(double_value);
  }
}

std::string JsonNumber::describe() const {
  std::string out;
  switch (kind) {
    case JsonValue::Kind::Unsigned:
      out = "integer `" + std::to_string(unsigned_value);
      break;
    case JsonValue::Kind::Signed:
      out = "integer `" + std::to_string(signed_value);
      break;
    default:
      out = "floating point `";
      // The text is appended after the opening backquote already in `out`, and the closing one is
      // added below for all three kinds.
      write_json_double(double_value, out);
      break;
  }
  out += '`';
  return out;
}

// The text is not copied, so it must outlive the lexer and each view that points into it.
JsonLexer::JsonLexer(std::string_view text)
    : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}

// Leaves the cursor on the byte it returns, so calling it again is harmless. Bytes are returned as
// unsigned values, which keeps a byte such as 0xFF (255) distinct from the -1 that means the end.
int JsonLexer::peek() {
  // Compact text: the next byte is not white space.
  if (pos_ != end_ && static_cast<unsigned char>(*pos_) > ' ') {
    return static_cast<unsigned char>(*pos_);
  }
  for (; pos_ != end_; ++pos_) {
    const auto c = static_cast<unsigned char>(*pos_);
    // Just these four bytes are JSON white space; another control byte is returned like a token
    // byte, and the caller then faults on it.
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
  }
  return -1;
}

bool JsonLexer::fail(JsonFault fault, std::size_t consumed) {
  return fail(std::string(fault_message(fault)), consumed);
}

// A later call would overwrite the record, so the first fault is kept only because callers stop as
// soon as a step fails. The cursor is not moved; the position lives in `fault_offset_` alone.
bool JsonLexer::fail(std::string message, std::size_t consumed) {
  message_ = std::move(message);
  fault_offset_ = consumed;
  return false;
}

bool JsonLexer::fail_at_peek(JsonFault fault) {
  // When peek() returned -1 there is no byte to count, so the offset is held at the length of the
  // text.
  return fail(fault, std::min(offset() + 1, static_cast<std::size_t>(end_ - begin_)));
}

JsonReadError JsonLexer::error() const {
  JsonReadError error{message_, 1, 0};
  const char* stop = begin_ + fault_offset_;
  const char* line_start = begin_;
  for (const char* p = begin_; p != stop;) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
    if (lf == nullptr) break;
    ++error.line;
    p = line_start = static_cast<const char*>(lf) + 1;
  }
  error.column = static_cast<std::size_t>(stop - line_start);
  return error;
}

// `first` tells whether an element has been read yet: without one, no comma is looked for. In that
// case a stray byte, even a comma, comes back as Item, and the fault is left to whoever reads the
// value.
JsonLexer::Step JsonLexer::next_element_in_full(bool first) {
  int c = peek();
  if (c == ']') {
    advance();
    return Step::End;
  }
  if (!first) {
    if (c != ',') {
      fail_at_peek(c == -1 ? JsonFault::EofWhileParsingList : JsonFault::ExpectedListCommaOrEnd);
      return Step::Failed;
    }
    advance();
    c = peek();
    // The comma is already consumed, so a closing bracket here is a trailing comma, and the end of
    // the text means a missing value rather than an unclosed list.
    if (c == ']' || c == -1) {
      fail_at_peek(c == -1 ? JsonFault::EofWhileParsingValue : JsonFault::TrailingComma);
      return Step::Failed;
    }
    return Step::Item;
  }
  if (c == -1) {
    fail_at_peek(JsonFault::EofWhileParsingList);
    return Step::Failed;
  }
  return Step::Item;
}

JsonLexer::Step JsonLexer::next_member_in_full(bool first) {
  int c = peek();
  if (c == '}') {
    advance();
    return Step::End;
  }
  if (!first) {
    if (c != ',') {
      fail_at_peek(c == -1 ? JsonFault::EofWhileParsingObject
                           : JsonFault::ExpectedObjectCommaOrEnd);
      return Step::Failed;
    }
    advance();
    c = peek();
    if (c == '}' || c == -1) {
      fail_at_peek(c == -1 ? JsonFault::EofWhileParsingValue : JsonFault::TrailingComma);
      return Step::Failed;
    }
  } else if (c == -1) {
    fail_at_peek(JsonFault::EofWhileParsingObject);
    return Step::Failed;
  }
  // Item therefore promises that the cursor is on a quote, which the string readers rely on: they
  // step over that byte unchecked.
  if (c != '"') {
    fail_at_peek(JsonFault::KeyMustBeAString);
    return Step::Failed;
  }
  return Step::Item;
}

bool JsonLexer::read_colon_in_full() {
  const int c = peek();
  if (c == ':') {
    advance();
    return true;
  }
  return fail_at_peek(c == -1 ? JsonFault::EofWhileParsingObject : JsonFault::ExpectedColon);
}

bool JsonLexer::read_string(std::string& out) {
  std::string_view text;
  if (!scan_string<true>(&text)) return false;
  // The copy is needed because the view may point into the scratch buffer, which the next string
  // with escapes overwrites.
  out.assign(text);
  return true;
}

std::string_view JsonLexer::read_string_in_full() {
  std::string_view text;
  // Failure is told by a null data pointer, not by length: an empty string gives a view of length
  // zero whose pointer is not null.
  return scan_string<true>(&text) ? text : std::string_view();
}

// Finds the end of a string with no escapes, validating UTF-8 on the way; a string with
// escapes goes on in decode_escaped.
template <bool kStore>
bool JsonLexer::scan_string(std::string_view* out) {
  const char* start = pos_ + 1;
  const char* p = start;
  for (;;) {
    if (end_ - p >= 16) {
      const unsigned mask = byte_chunk::read_stop_mask(byte_chunk::load(p));
      if (mask == 0) {
        p += 16;
        // A long plain run goes 64 bytes at a time.
        p = string_blocks::skip_plain(p, end_);
        continue;
      }
      p += __builtin_ctz(mask);
    } else if (p == end_) {
      return fail(JsonFault::EofWhileParsingString, static_cast<std::size_t>(p - begin_));
    } else if (!json_chars::kReadStop[static_cast<unsigned char>(*p)]) {
      ++p;
      continue;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      if constexpr (kStore) *out = std::string_view(start, static_cast<std::size_t>(p - start));
      pos_ = p + 1;
      return true;
    }
    if (c >= 0x80) {
      if (!check_utf8(p)) return false;
      continue;
    }
    if (c == '\\') return decode_escaped<kStore>(start, p, out);
    return fail(JsonFault::ControlCharacterInString, static_cast<std::size_t>(p + 1 - begin_));
  }
}

// Decodes the rest of a string from its first escape at `p`. Plain runs are copied 16
// bytes at a time into the scratch buffer, which keeps kScratchSlack bytes of room; short
// escapes and UTF-8 sequences inside a block are handled from that block's mask.
template <bool kStore>
bool JsonLexer::decode_escaped(const char* start, const char* p, std::string_view* out) {
  char discard[kScratchSlack];
  char* d = discard;
  // After a \u escape the next stop is looked for within 16 bytes first: text written with
  // every non-ASCII character escaped has one every few bytes, and a round of the block
  // decoder for each would cost more than it saves.
  bool after_unicode_escape = false;
  if constexpr (kStore) {
    const auto prefix = static_cast<std::size_t>(p - start);
    if (scratch_size_ < prefix + kScratchSlack) grow_scratch(0, prefix + kScratchSlack);
    std::memcpy(scratch_.get(), start, prefix);
    d = scratch_.get() + prefix;
  }
  for (;;) {
    if constexpr (kStore) {
      const auto used = static_cast<std::size_t>(d - scratch_.get());
      if (scratch_size_ - used <= kScratchSlack) {
        grow_scratch(used, used + kScratchSlack);
        d = scratch_.get() + used;
      }
    } else {
      d = discard;
    }
    if (kStore && end_ - p >= 72 && !after_unicode_escape) {
      const string_blocks::Cursor done =
          string_blocks::decode_blocks(p, d, end_, scratch_.get() + scratch_size_ - kScratchSlack);
      p = done.in;
      d = done.out;
      if (end_ - p >= 72 && !json_chars::kReadStop[static_cast<unsigned char>(*p)]) continue;
    }
    if (end_ - p >= 16) {
      const unsigned mask = byte_chunk::read_stop_mask(byte_chunk::load(p));
      if (mask == 0) {
        if constexpr (kStore) std::memcpy(d, p, 16);
        p += 16;
        if constexpr (kStore) d += 16;
        after_unicode_escape = false;
        continue;
      }
      const int skip = __builtin_ctz(mask);
      if constexpr (kStore) std::memcpy(d, p, 16);
      p += skip;
      if constexpr (kStore) d += skip;
    } else if (p == end_) {
      return fail(JsonFault::EofWhileParsingString, static_cast<std::size_t>(end_ - begin_));
    } else if (!json_chars::kReadStop[static_cast<unsigned char>(*p)]) {
      *d++ = *p++;
      continue;
    }
    // `p` is at a byte that ends a plain run.
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      if constexpr (kStore)
        *out = std::string_view(scratch_.get(), static_cast<std::size_t>(d - scratch_.get()));
      pos_ = p + 1;
      return true;
    }
    after_unicode_escape = c == '\\' && p + 1 != end_ && p[1] == 'u';
    if (c == '\\') {
      if (!(kStore ? decode_escape(p, d) : skip_escape(p))) return false;
    } else if (c >= 0x80) {
      const char* sequence = p;
      if (!check_utf8(p)) return false;
      for (; sequence != p; ++sequence) *d++ = *sequence;
    } else {
      return fail(JsonFault::ControlCharacterInString, static_cast<std::size_t>(p + 1 - begin_));
    }
  }
}

void JsonLexer::grow_scratch(std::size_t used, std::size_t needed) {
  // At least doubling the size keeps the total copying in proportion to the string's length. The
  // new memory is not initialised, so only the first `used` bytes have meaning.
  const std::size_t size = std::max({needed, 2 * scratch_size_, std::size_t{256}});
  auto bigger = std::make_unique_for_overwrite<char[]>(size);
  if (used != 0) std::memcpy(bigger.get(), scratch_.get(), used);
  scratch_ = std::move(bigger);
  scratch_size_ = size;
}

// `p` is at a backslash; writes the decoded character at `d` and moves both past it.
bool JsonLexer::decode_escape(const char*& p, char*& d) {
  if (++p == end_)
    return fail(JsonFault::EofWhileParsingString, static_cast<std::size_t>(p - begin_));
  const char c = *p++;
  if (const char decoded = json_chars::kShortEscape[static_cast<unsigned char>(c)]; decoded != 0) {
    *d++ = decoded;
    return true;
  }
  if (c != 'u') return fail(JsonFault::InvalidEscape, static_cast<std::size_t>(p - begin_));
  unsigned cp = 0;
  if (!read_hex4(p, cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    return fail(JsonFault::InvalidCodePoint, static_cast<std::size_t>(p - begin_));
  }
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (const char expected : {'\\', 'u'}) {
      if (p == end_)
        return fail(JsonFault::EofWhileParsingString, static_cast<std::size_t>(p - begin_));
      if (*p++ != expected) {
        return fail(JsonFault::UnexpectedEndOfHexEscape, static_cast<std::size_t>(p - begin_));
      }
    }
    unsigned low = 0;
    if (!read_hex4(p, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) {
      return fail(JsonFault::LoneLeadingSurrogate, static_cast<std::size_t>(p - begin_));
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  d = append_utf8(d, cp);
  return true;
}

// `p` is at a backslash; moves past a well-formed escape without decoding it: any \u
// with four hex digits is taken, a lone surrogate included.
bool JsonLexer::skip_escape(const char*& p) {
  if (++p == end_)
    return fail(JsonFault::EofWhileParsingString, static_cast<std::size_t>(p - begin_));
  const char c = *p++;
  if (json_chars::kShortEscape[static_cast<unsigned char>(c)] != 0) return true;
  if (c != 'u') return fail(JsonFault::InvalidEscape, static_cast<std::size_t>(p - begin_));
  unsigned ignored = 0;
  return read_hex4(p, ignored);
}

bool JsonLexer::read_hex4(const char*& p, unsigned& value) {
  // The usual case at once; a cut or bad escape is found digit by digit, for its position.
  if (end_ - p >= 4) {
    if (const int code = json_chars::hex4_value(p); code >= 0) {
      value = value << 16 | static_cast<unsigned>(code);
      p += 4;
      return true;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (p == end_)
      return fail(JsonFault::EofWhileParsingString, static_cast<std::size_t>(p - begin_));
    const int digit = hex_value(*p++);
    if (digit < 0) return fail(JsonFault::InvalidEscape, static_cast<std::size_t>(p - begin_));
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// `p` is at a non-ASCII byte; moves past one well-formed UTF-8 sequence, or records the
// byte that breaks it.
bool JsonLexer::check_utf8(const char*& p) {
  const std::size_t length = json_chars::utf8_sequence_length(p, end_);
  if (length != 0) {
    p += length;
    return true;
  }
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const unsigned char lead = u[0];
  if (lead < 0xC2 || lead > 0xF4) {
    return fail(JsonFault::InvalidCodePoint, static_cast<std::size_t>(p + 1 - begin_));
  }
  const std::size_t expected = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  for (std::size_t i = 1; i < expected; ++i) {
    if (p + i == end_) {
      return fail(JsonFault::EofWhileParsingString, static_cast<std::size_t>(end_ - begin_));
    }
    if (u[i] < low || u[i] > high) {
      return fail(JsonFault::InvalidCodePoint, static_cast<std::size_t>(p + i + 1 - begin_));
    }
    low = 0x80;
    high = 0xBF;
  }
  return fail(JsonFault::InvalidCodePoint, static_cast<std::size_t>(p + 1 - begin_));
}

// Checks the grammar and gathers the digits in one pass, then picks the cheapest exact form: an
// integer, one double operation, or a full conversion of the literal's text. For 12.5e3 the digits
// give 125 and the exponent is -1 + 3 = 2, hence 125 * 100.
bool JsonLexer::read_number(JsonNumber& out) {
  const char* start = pos_;
  const char* p = pos_;
  const auto invalid_at = [&](const char* at) {
    return fail(JsonFault::InvalidNumber,
                static_cast<std::size_t>(std::min(at + 1, end_) - begin_));
  };
  const bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t value = 0;
  bool overflow = false;
  if (p == end_ || !is_digit(*p)) return invalid_at(p);
  if (*p == '0') {
    // A leading zero must stand alone, so 01 faults at the `1`.
    if (++p != end_ && is_digit(*p)) return invalid_at(p);
  } else {
    for (; p != end_ && is_digit(*p); ++p) {
      // After an overflow `value` has wrapped and is useless; the flag stays set so that the
      // number is converted from its text instead.
      overflow |= __builtin_mul_overflow(value, 10, &value);
      overflow |= __builtin_add_overflow(value, static_cast<unsigned>(*p - '0'), &value);
    }
  }
  bool integral = true;
  // The fraction's digits extend the integer `value`; `exponent` is the power of ten.
  long long exponent = 0;
  if (p != end_ && *p == '.') {
    integral = false;
    if (++p == end_ || !is_digit(*p)) return invalid_at(p);
    for (; p != end_ && is_digit(*p); ++p) {
      overflow |= __builtin_mul_overflow(value, 10, &value);
      overflow |= __builtin_add_overflow(value, static_cast<unsigned>(*p - '0'), &value);
      --exponent;
    }
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    integral = false;
    bool negative_exponent = false;
    if (++p != end_ && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    if (p == end_ || !is_digit(*p)) return invalid_at(p);
    long long written = 0;
    for (; p != end_ && is_digit(*p); ++p) written = std::min(written * 10 + (*p - '0'), 100'000LL);
    exponent += negative_exponent ? -written : written;
  }
  pos_ = p;
  if (!integral && !overflow && exact_double(value, exponent, negative, out)) return true;
  if (integral && !overflow) {
    if (!negative) {
      out.kind = JsonValue::Kind::Unsigned;
      out.unsigned_value = value;
      return true;
    }
    constexpr auto kMagnitudeOfMin = std::uint64_t{1} << 63;
    // Minus zero is left out because an integer cannot hold its sign; it becomes the double -0.0
    // below. A magnitude of exactly 2^63 is allowed, being the smallest int64, and anything larger
    // also becomes a double.
    if (value != 0 && value <= kMagnitudeOfMin) {
      out.kind = JsonValue::Kind::Signed;
      out.signed_value = static_cast<std::int64_t>(0 - value);
      return true;
    }
  }
  return number_from_chars(start, p, negative, out);
}

// A mantissa of at most 53 bits times a power of ten up to 22 is one correctly rounded
// operation on two exact doubles, so the result is the correctly rounded value.
bool JsonLexer::exact_double(std::uint64_t mantissa, long long exponent, bool negative,
                             JsonNumber& out) {
  if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  double d = static_cast<double>(mantissa);
  d = exponent < 0 ? d / kExactPowersOfTen[-exponent] : d * kExactPowersOfTen[exponent];
  out.kind = JsonValue::Kind::Double;
  out.double_value = negative ? -d : d;
  return true;
}

bool JsonLexer::number_from_chars(const char* start, const char* end, bool negative,
                                  JsonNumber& out) {
  out.kind = JsonValue::Kind::Double;
  const auto result = std::from_chars(start, end, out.double_value);
  if (result.ec == std::errc()) return true;
  // An out-of-range result covers both directions. 1e-400 is accepted as zero with its sign kept,
  // while 1e400 is a fault.
  if (result.ec == std::errc::result_out_of_range && magnitude_below_one(start, end)) {
    out.double_value = negative ? -0.0 : 0.0;
    return true;
  }
  return fail(JsonFault::NumberOutOfRange, static_cast<std::size_t>(end - begin_));
}

bool JsonLexer::read_literal_in_full(std::string_view word) {
  // The caller has already matched the first byte by choosing `word`. The cursor then moves with
  // each byte, so for `trux` the fault's offset counts the `x`.
  ++pos_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (pos_ == end_) return fail(JsonFault::EofWhileParsingValue, offset());
    if (*pos_++ != word[i]) return fail(JsonFault::ExpectedIdent, offset());
  }
  return true;
}

// `c` must be what peek() just returned, with the cursor still on that byte. The end of the text
// is dealt with in the switch, before `c` is narrowed to a char.
bool JsonLexer::skip_scalar(int c) {
  switch (c) {
    case '"':
      return scan_string<false>(nullptr);
    case 't':
      return read_literal("true");
    case 'f':
      return read_literal("false");
    case 'n':
      return read_literal("null");
    case -1:
      return fail_at_peek(JsonFault::EofWhileParsingValue);
    default:
      break;
  }
  if (c == '-' || is_digit(static_cast<char>(c))) return skip_number();
  return fail_at_peek(JsonFault::ExpectedValue);
}

// The number grammar alone, with read_number's faults: the literal's magnitude and length
// are not limited, since its value is not kept.
bool JsonLexer::skip_number() {
  const char* p = pos_;
  const auto invalid_at = [&](const char* at) {
    return fail(JsonFault::InvalidNumber,
                static_cast<std::size_t>(std::min(at + 1, end_) - begin_));
  };
  const auto skip_digits = [&] {
    while (p != end_ && is_digit(*p)) ++p;
  };
  if (*p == '-') ++p;
  if (p == end_ || !is_digit(*p)) return invalid_at(p);
  if (*p == '0') {
    if (++p != end_ && is_digit(*p)) return invalid_at(p);
  } else {
    skip_digits();
  }
  if (p != end_ && *p == '.') {
    if (++p == end_ || !is_digit(*p)) return invalid_at(p);
    skip_digits();
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    if (++p != end_ && (*p == '+' || *p == '-')) ++p;
    if (p == end_ || !is_digit(*p)) return invalid_at(p);
    skip_digits();
  }
  pos_ = p;
  return true;
}

// Walks a value with an explicit stack of open brackets, so any depth is safe. Only the
// grammar is checked: numbers of any size and lone surrogate escapes pass, as nothing of
// the value is kept.
bool JsonLexer::skip_value() {
  // Holds one opening bracket per unfinished container, and the top one decides which step, and so
  // which closing bracket, is accepted next.
  std::vector<char> open;
  for (;;) {
    const int c = peek();
    bool first = false;
    if (c == '[' || c == '{') {
      advance();
      open.push_back(static_cast<char>(c));
      first = true;
    } else if (!skip_scalar(c)) {
      return false;
    }
    // Find where the next value starts, closing finished containers on the way.
    for (;;) {
      // An empty stack means the outermost value is complete, which for a lone scalar is on the
      // first pass.
      if (open.empty()) return true;
      const bool in_object = open.back() == '{';
      const Step step = in_object ? next_member(first) : next_element(first);
      if (step == Step::Failed) return false;
      if (step == Step::Item) {
        // A key and its colon are taken here, so the outer loop always starts at a value.
        if (in_object && (!scan_string<false>(nullptr) || !read_colon())) return false;
        break;
      }
      open.pop_back();
      // The container just closed was itself an item of its parent, so the parent now expects a
      // comma or its own end. In {"a":[1]} the `]` pops the list, then the `}` is read with
      // `first` false and empties the stack.
      first = false;
    }
  }
}

bool JsonLexer::expect_end() {
  if (peek() == -1) return true;
  return fail_at_peek(JsonFault::TrailingCharacters);
}

}  // namespace tarnwick
