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

#include "json/byte_chunk.h"
#include "json/json_chars.h"
#include "json/json_writer.h"
#include "json/key_order.h"
#include "json/string_blocks.h"

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 20> kFaultMessages = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "unexpected end of hex escape",
    "invalid unicode code point",
    "trailing comma",
    "trailing characters",
    "recursion limit exceeded",
};
static_assert(kFaultMessages.size() ==
              static_cast<std::size_t>(JsonFault::RecursionLimitExceeded) + 1);

// Room a string decoder keeps ahead of its output: a 32-byte block with its escapes (at
// most 65 bytes written) plus the longest escape or UTF-8 sequence, rounded up.
constexpr std::size_t kScratchSlack = 128;

using json_scan::hex_value;
using json_scan::is_digit;

char* append_utf8(char* d, unsigned cp) {
  if (cp < 0x80) {
    *d++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *d++ = static_cast<char>(0xC0 | (cp >> 6));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *d++ = static_cast<char>(0xE0 | (cp >> 12));
    *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *d++ = static_cast<char>(0xF0 | (cp >> 18));
    *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return d;
}

// Whether a literal that the double conversion found out of range is tiny (it rounds to
// zero) rather than huge: its decimal magnitude is below one.
bool magnitude_below_one(const char* p, const char* end) {
  if (*p == '-') ++p;
  long long exponent = 0;
  if (*p != '0') {
    for (; p != end && is_digit(*p); ++p) ++exponent;
  } else if (++p != end && *p == '.') {
    for (++p; p != end && *p == '0'; ++p) --exponent;
  }
  while (p != end && *p != 'e' && *p != 'E') ++p;
  if (p == end) return exponent <= 0;
  ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  long long written = 0;
  for (; p != end; ++p) written = std::min(written * 10 + (*p - '0'), 1'000'000'000LL);
  exponent += negative ? -written : written;
  return exponent <= 0;
}

// Byte order of keys; most keys differ in their first byte.
[[gnu::noinline]] bool key_less_in_full(std::string_view a, std::string_view b) {
  return a < b;
}

inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return key_less_in_full(a, b);
}

}  // namespace

std::string_view fault_message(JsonFault fault) {
  return kFaultMessages[static_cast<std::size_t>(fault)];
}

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
      write_json_double(double_value, out);
      break;
  }
  out += '`';
  return out;
}

JsonLexer::JsonLexer(std::string_view text)
    : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}

// Items of containers left open by a fault are released here.
JsonLexer::~JsonLexer() {
  for (Level& level : levels_) {
    if (level.block == nullptr) continue;
    std::destroy_n(reinterpret_cast<JsonValue*>(level.block + JsonValue::kBlockHeader),
                   level.used / sizeof(JsonValue));
    std::free(level.block);
  }
}

int JsonLexer::peek() {
  // Compact text: the next byte is not white space.
  if (pos_ != end_ && static_cast<unsigned char>(*pos_) > ' ') {
    return static_cast<unsigned char>(*pos_);
  }
  for (; pos_ != end_; ++pos_) {
    const auto c = static_cast<unsigned char>(*pos_);
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
  }
  return -1;
}

bool JsonLexer::fail(JsonFault fault, std::size_t consumed) {
  return fail(std::string(fault_message(fault)), consumed);
}

bool JsonLexer::fail(std::string message, std::size_t consumed) {
  message_ = std::move(message);
  fault_offset_ = consumed;
  return false;
}

bool JsonLexer::fail_at_peek(JsonFault fault) {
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

JsonLexer::Step JsonLexer::next_element(bool first) {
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

JsonLexer::Step JsonLexer::next_member(bool first) {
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
  if (c != '"') {
    fail_at_peek(JsonFault::KeyMustBeAString);
    return Step::Failed;
  }
  return Step::Item;
}

bool JsonLexer::read_colon() {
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
  out.assign(text);
  return true;
}

// Finds the end of a string with no escapes, validating UTF-8 on the way; a string with
// escapes goes on in decode_escaped.
template <bool kStore>
bool JsonLexer::scan_string(std::string_view* out) {
  const char* start = pos_ + 1;
  const char* p = start;
  for (;;) {
    if (end_ - p >= 16) {
      const unsigned mask = json_scan::read_stop_mask(json_scan::load(p));
      if (mask == 0) {
        p += 16;
        // A long plain run goes 64 bytes at a time.
        p = json_scan::skip_plain(p, end_);
        continue;
      }
      p += __builtin_ctz(mask);
    } else if (p == end_) {
      return fail(JsonFault::EofWhileParsingString, static_cast<std::size_t>(p - begin_));
    } else if (!json_scan::kReadStop[static_cast<unsigned char>(*p)]) {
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

// The short plain string (its closing quote within 16 bytes, nothing before it to check)
// without a loop; anything else goes the full way.
inline bool JsonLexer::read_string_bits(std::uint64_t* bits) {
  if (end_ - pos_ > 16) {
    const unsigned mask = json_scan::read_stop_mask(json_scan::load(pos_ + 1));
    if (mask != 0) {
      const int length = __builtin_ctz(mask);
      if (pos_[1 + length] == '"') {
        const char* text = pos_ + 1;
        const auto n = static_cast<std::size_t>(length);
        pos_ += length + 2;
        // The 16 bytes loaded may be read again: a string of 6 to 15 bytes takes them in one
        // fixed-size copy into its arena block.
        if (n <= JsonValue::kShortStringMax) {
          // Nothing before the quote stopped the read: no byte to escape.
          *bits = JsonValue::short_plain_string_bits(text, n);
        } else {
          char* block = arena_.allocate(JsonValue::kBlockHeader + 16);
          std::memcpy(block, &n, sizeof n);
          std::memcpy(block + JsonValue::kBlockHeader, text, 16);
          *bits = JsonValue::block_bits(JsonValue::Tag::HeapString, block) | JsonValue::kArenaBit;
        }
        return true;
      }
    }
  }
  std::string_view text;
  if (!scan_string<true>(&text)) return false;
  *bits = string_bits(text);
  return true;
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
      const json_scan::Cursor done =
          json_scan::decode_blocks(p, d, end_, scratch_.get() + scratch_size_ - kScratchSlack);
      p = done.in;
      d = done.out;
      if (end_ - p >= 72 && !json_scan::kReadStop[static_cast<unsigned char>(*p)]) continue;
    }
    if (end_ - p >= 16) {
      const unsigned mask = json_scan::read_stop_mask(json_scan::load(p));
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
    } else if (!json_scan::kReadStop[static_cast<unsigned char>(*p)]) {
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
  switch (c) {
    case '"':
    case '\\':
    case '/':
      *d++ = c;
      return true;
    case 'b':
      *d++ = '\b';
      return true;
    case 'f':
      *d++ = '\f';
      return true;
    case 'n':
      *d++ = '\n';
      return true;
    case 'r':
      *d++ = '\r';
      return true;
    case 't':
      *d++ = '\t';
      return true;
    case 'u':
      break;
    default:
      return fail(JsonFault::InvalidEscape, static_cast<std::size_t>(p - begin_));
  }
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
  switch (*p++) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    case 'u': {
      unsigned ignored = 0;
      return read_hex4(p, ignored);
    }
    default:
      return fail(JsonFault::InvalidEscape, static_cast<std::size_t>(p - begin_));
  }
}

bool JsonLexer::read_hex4(const char*& p, unsigned& value) {
  // The usual case at once; a cut or bad escape is found digit by digit, for its position.
  if (end_ - p >= 4) {
    if (const int code = json_scan::hex4_value(p); code >= 0) {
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
  const std::size_t length = json_scan::utf8_sequence_length(p, end_);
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
    if (++p != end_ && is_digit(*p)) return invalid_at(p);
  } else {
    for (; p != end_ && is_digit(*p); ++p) {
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
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  double d = static_cast<double>(mantissa);
  d = exponent < 0 ? d / kPowers[-exponent] : d * kPowers[exponent];
  out.kind = JsonValue::Kind::Double;
  out.double_value = negative ? -d : d;
  return true;
}

bool JsonLexer::number_from_chars(const char* start, const char* end, bool negative,
                                  JsonNumber& out) {
  out.kind = JsonValue::Kind::Double;
  const auto result = std::from_chars(start, end, out.double_value);
  if (result.ec == std::errc()) return true;
  if (result.ec == std::errc::result_out_of_range && magnitude_below_one(start, end)) {
    out.double_value = negative ? -0.0 : 0.0;
    return true;
  }
  return fail(JsonFault::NumberOutOfRange, static_cast<std::size_t>(end - begin_));
}

bool JsonLexer::read_literal_in_full(std::string_view word) {
  ++pos_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (pos_ == end_) return fail(JsonFault::EofWhileParsingValue, offset());
    if (*pos_++ != word[i]) return fail(JsonFault::ExpectedIdent, offset());
  }
  return true;
}

bool JsonLexer::read_value(JsonValue& out, int depth) {
  JsonValue value;
  if (!parse_into(value, depth)) return false;
  out = std::move(value);
  return true;
}

// Builds the value in `out`, which is null.
bool JsonLexer::parse_into(JsonValue& out, int depth) {
  const int c = peek();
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
      return read_literal("true");
    case 'f':
      out = JsonValue(false);
      return read_literal("false");
    case 'n':
      return read_literal("null");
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
      return fail_at_peek(JsonFault::EofWhileParsingValue);
    default:
      return fail_at_peek(JsonFault::ExpectedValue);
  }
}

// A string returned by scan_string as a value's bits; short ones are made with
// fixed-size copies where 16 bytes may be read.
std::uint64_t JsonLexer::string_bits(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 16 && wide_readable(text.data())) {
    if (n <= JsonValue::kShortStringMax) return JsonValue::short_string_bits(text.data(), n);
    return JsonValue::heap_string_bits(text.data(), n, arena_);
  }
  if (n <= JsonValue::kShortStringMax) return JsonValue::string_bits(text);
  const std::uint64_t bits = JsonValue::string_bits(text, arena_);
  // A long string read straight from the text had no escape, so it needs none.
  const bool from_text = text.data() >= begin_ && text.data() < end_;
  return n >= kPlainStringMin && from_text ? bits | JsonValue::kPlainBit : bits;
}

namespace {

// The value of the first `n` (1 to 8) digits of `word`: the digits are moved to the top
// so the bytes below read as leading zeros, then pairs, quads and halves are combined.
inline std::uint64_t digits_value(std::uint64_t word, int n) {
  std::uint64_t v = (word & 0x0F0F0F0F0F0F0F0Fu) << (8 * (8 - n));
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

// Reads the run of up to `limit` (at most 8) digits at `p`, 8 bytes of which may be read,
// into `value`; the count read.
inline int read_digit_run(const char* p, int limit, std::uint64_t& value) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  const int n = std::min(json_scan::digit_run(word), limit);
  static constexpr std::uint64_t kScale[] = {1,       10,        100,        1'000,      10'000,
                                             100'000, 1'000'000, 10'000'000, 100'000'000};
  if (n != 0) value = value * kScale[n] + digits_value(word, n);
  return n;
}

}  // namespace

// The common numbers, integers and plain decimals of up to 18 digits away from the end of
// the text, read 8 digits at a time; the others (and every fault) go through read_number.
[[gnu::always_inline]] inline bool JsonLexer::parse_number(JsonValue& out) {
  constexpr int kMaxDigits = 18;
  const char* p = pos_;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  // Room for the digit runs' 8-byte reads.
  if (end_ - digits > kMaxDigits + 9 && is_digit(*p)) {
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
      static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                           1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
      if (p != fraction && !is_digit(*p) && *p != 'e' && *p != 'E' &&
          value <= (std::uint64_t{1} << 53)) {
        // Finite, so its bits are the value's.
        const double d = static_cast<double>(value) / kPowers[p - fraction];
        out.bits_ = std::bit_cast<std::uint64_t>(negative ? -d : d);
        pos_ = p;
        return true;
      }
    } else if (!is_digit(*p) && *p != 'e' && *p != 'E' && !(negative && value == 0)) {
      const auto limit = static_cast<std::uint64_t>(JsonValue::kInlineIntLimit);
      if (value < limit || (negative && value == limit)) {
        const auto n = static_cast<std::int64_t>(value);
        out.bits_ = JsonValue::inline_int_bits(negative ? -n : n);
      } else {
        out = negative ? JsonValue::integer(-static_cast<std::int64_t>(value))
                       : JsonValue::unsigned_integer(value);
      }
      pos_ = p;
      return true;
    }
  }
  return parse_number_in_full(out);
}

bool JsonLexer::parse_number_in_full(JsonValue& out) {
  JsonNumber number;
  if (!read_number(number)) return false;
  out = number.to_value();
  return true;
}

// Room for one more item of `Item` (a value or a member) at the end of `level`, made null.
template <typename Item>
Item* JsonLexer::push_item(Level& level) {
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
std::uint64_t JsonLexer::take_block(JsonValue::Tag tag, Level& level) {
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

bool JsonLexer::parse_array(JsonValue& out, int depth) {
  if (depth >= kJsonMaxDepth) return fail_at_peek(JsonFault::RecursionLimitExceeded);
  advance();
  Level& level = levels_[static_cast<std::size_t>(depth)];
  for (bool first = true;; first = false) {
    // Compact text: a comma directly followed by the next element's first byte.
    const bool compact = !first && end_ - pos_ >= 2 && pos_[0] == ',' &&
                         (pos_[1] == '{' || pos_[1] == '"' || is_digit(pos_[1]));
    if (compact) ++pos_;
    const Step step = compact ? Step::Item : next_element(first);
    if (step == Step::End) break;
    if (step == Step::Failed) return false;
    // The element's first byte is next. Objects and strings (arrays of records or of
    // names) are read without the dispatch.
    JsonValue& item = *push_item<JsonValue>(level);
    const bool read = *pos_ == '{'   ? parse_object(item, depth + 1)
                      : *pos_ == '"' ? read_string_bits(&item.bits_)
                                     : parse_into(item, depth + 1);
    if (!read) return false;
  }
  if (level.used == 0) {
    out = JsonValue::empty(JsonValue::Tag::Array);
    return true;
  }
  out.bits_ = take_block(JsonValue::Tag::Array, level);
  return true;
}

bool JsonLexer::parse_object(JsonValue& out, int depth) {
  if (depth >= kJsonMaxDepth) return fail_at_peek(JsonFault::RecursionLimitExceeded);
  advance();
  Level& level = levels_[static_cast<std::size_t>(depth)];
  for (bool first = true;; first = false) {
    // Compact text: the first key's quote, or a comma directly followed by the next one's,
    // or the closing brace.
    if (first ? pos_ != end_ && *pos_ == '"'
              : end_ - pos_ >= 2 && pos_[0] == ',' && pos_[1] == '"') {
      pos_ += first ? 0 : 1;
    } else if (pos_ != end_ && *pos_ == '}') {
      ++pos_;
      break;
    } else {
      const Step step = next_member(first);
      if (step == Step::End) break;
      if (step == Step::Failed) return false;
    }
    std::uint64_t key = 0;
    if (!read_string_bits(&key)) return false;
    JsonValue::Member* member = push_item<JsonValue::Member>(level);
    member->key.bits_ = key;
    if (pos_ != end_ && *pos_ == ':') {
      ++pos_;
    } else if (!read_colon()) {
      return false;
    }
    // Strings, numbers and literals that follow the colon directly are read without the
    // dispatch.
    const char c = pos_ != end_ ? *pos_ : ' ';
    bool read = false;
    if (c == '"') {
      read = read_string_bits(&member->value.bits_);
    } else if (is_digit(c) || c == '-') {
      read = parse_number(member->value);
    } else if (c == 't') {
      member->value = JsonValue(true);
      read = read_literal("true");
    } else if (c == 'f') {
      member->value = JsonValue(false);
      read = read_literal("false");
    } else {
      read = parse_into(member->value, depth + 1);
    }
    if (!read) return false;
  }
  if (level.used == 0) {
    out = JsonValue::empty(JsonValue::Tag::Object);
    return true;
  }
  out.bits_ = take_members(level);
  return true;
}

// The members of `level` as the bits of an object block, in key order, the last of
// repeated keys kept. Sorts an index permutation so each member moves once.
std::uint64_t JsonLexer::take_members(Level& level) {
  using Member = JsonValue::Member;
  const std::size_t count = level.used / sizeof(Member);
  Member* members = reinterpret_cast<Member*>(level.block + JsonValue::kBlockHeader);
  // Objects like the last one sorted (arrays of like objects), their short keys equal by
  // their bits, take the cached order without a look at their keys' texts.
  if (count == cached_count_) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < count; ++i) differ |= members[i].key.bits_ ^ cached_bits_[i];
    if (differ == 0) {
      // At most kCachedKeys members: an arena block.
      static_assert(JsonValue::kBlockHeader + kCachedKeys * sizeof(Member) <= JsonArena::kMaxBlock);
      char* block = arena_.allocate(JsonValue::kBlockHeader + level.used);
      const std::uint64_t bits =
          JsonValue::block_bits(JsonValue::Tag::Object, block) | JsonValue::kArenaBit;
      std::memcpy(block, &count, sizeof count);
      auto* to = reinterpret_cast<Member*>(block + JsonValue::kBlockHeader);
      // Members move as plain bytes.
      for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(static_cast<void*>(&to[i]), &members[cached_order_[i]], sizeof(Member));
      }
      level.used = 0;
      return bits;
    }
  }
  // The keys' texts, then their order: most objects are small enough for the local arrays.
  std::string_view small_keys[kCachedKeys];
  std::uint32_t small_order[kCachedKeys];
  std::vector<std::string_view> large_keys;
  std::vector<std::uint32_t> large_order;
  std::string_view* keys = small_keys;
  std::uint32_t* order = small_order;
  if (count > kCachedKeys) {
    large_keys.resize(count);
    large_order.resize(count);
    keys = large_keys.data();
    order = large_order.data();
  }
  bool sorted = true;
  bool same_keys = count == cached_count_;
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = members[i].name();
    if (i > 0 && sorted) sorted = key_less(keys[i - 1], keys[i]);
    // Equal short keys have equal bits; other keys are compared as text.
    if (same_keys && members[i].key.bits_ != cached_bits_[i]) {
      same_keys = keys[i] == cached_keys_[i];
    }
  }
  if (sorted) {
    // Sorted objects of short keys are cached too, in their own order, so the next like
    // object skips the keys' texts.
    if (!same_keys && count <= kCachedKeys) cache_order(members, keys, nullptr, count);
    return take_block(JsonValue::Tag::Object, level);
  }
  // Unsorted keys are sorted by index and checked for repeats, unless they are the keys of
  // the last object that needed this (arrays of like objects).
  bool unique = true;
  if (same_keys) {
    std::copy_n(cached_order_, count, order);
  } else {
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    const auto by_key = [keys](std::uint32_t a, std::uint32_t b) {
      return key_less(keys[a], keys[b]);
    };
    if (count <= kCachedKeys) {
      json_scan::insertion_sort(order, order + count, by_key);
    } else {
      std::stable_sort(order, order + count, by_key);
    }
    for (std::size_t i = 0; i + 1 < count && unique; ++i) {
      unique = key_less(keys[order[i]], keys[order[i + 1]]);
    }
    if (unique && count <= kCachedKeys) cache_order(members, keys, order, count);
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

// Keeps the keys of an object of at most kCachedKeys members and their order (none: as
// they stand) for the next like object.
void JsonLexer::cache_order(const JsonValue::Member* members, const std::string_view* keys,
                            const std::uint32_t* order, std::size_t count) {
  cached_count_ = count;
  for (std::size_t i = 0; i < count; ++i) {
    cached_keys_[i].assign(keys[i]);
    cached_bits_[i] = members[i].key.holds(JsonValue::Tag::ShortString) ? members[i].key.bits_ : 0;
    cached_order_[i] = order != nullptr ? order[i] : static_cast<std::uint32_t>(i);
  }
}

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
      if (open.empty()) return true;
      const bool in_object = open.back() == '{';
      const Step step = in_object ? next_member(first) : next_element(first);
      if (step == Step::Failed) return false;
      if (step == Step::Item) {
        if (in_object && (!scan_string<false>(nullptr) || !read_colon())) return false;
        break;
      }
      open.pop_back();
      first = false;
    }
  }
}

bool JsonLexer::expect_end() {
  if (peek() == -1) return true;
  return fail_at_peek(JsonFault::TrailingCharacters);
}

}  // namespace tarnwick
