#include "json_canonical/written_form_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "base/decimal_digits.h"
#include "json/byte_chunk.h"
#include "json/json_chars.h"
#include "json/json_writer.h"
#include "json/key_order.h"
#include "json_canonical/shortest_decimal.h"

namespace tarnwick {

namespace {

// Longer numbers are never written as they stand, and a scan that waits for the end of a
// number starts it again with every piece, so they are left to the reader.
constexpr std::size_t kLongestNumber = 40;
// Integers and plain decimals of up to this many digits are read exactly.
constexpr int kExactDigits = 18;

using json_chars::hex_value;
using json_chars::is_digit;
using json_chars::is_white_space;

// The code the escape \uXXXX at `p` (six bytes) names, or -1 when it is not well-formed.
int unicode_escape_code(const char* p) {
  return json_chars::hex4_value(p + 2);
}

// Whether the bytes at `p` are `expected`; inline, for short texts.
bool same_bytes(const char* p, std::string_view expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (p[i] != expected[i]) return false;
  }
  return true;
}

// Whether the writer writes the decimal with digits `value`, `decimals` of them after the
// point (the last being `last_digit`), just as it stands; shown without formatting it, for
// numbers below 10^12 with at most 15 digits:
// - no two such decimals read as the same double, so the fewest decimals that read back
//   are these, unless the last is a zero (a whole number, written with ".0");
// - up to 8 decimals the writer lays them out plainly, unless the number is below 10^-5.
// False leaves the question to the writer.
bool written_as_short_decimal(std::uint64_t value, int decimals, std::size_t whole_digits,
                              char last_digit) {
  if (whole_digits > 12) return false;
  if (last_digit == '0') return decimals == 1 && value != 0;
  if (whole_digits + static_cast<std::size_t>(decimals) > 15 || decimals > 8) return false;
  return decimals <= 4 || value >= kPowersOfTen[decimals - 5];
}

// How a token at some place went: read whole (and in the written form where that is asked
// for), read whole but written otherwise, cut off by the end of the bytes so far, or refused
// (not JSON).
enum class Token : std::uint8_t { Taken, OtherForm, Cut, Refused };

// The escape at `q` (a backslash): its length in *length when taken, and *other_form set
// when the writer writes what it names otherwise. With `checked`, an escape must also name
// a character: a surrogate only as a leading one followed by a trailing one (taken as one
// escape of 12 bytes), as the reader reads them.
Token take_escape(const char* q, const char* end, bool checked, std::size_t* length,
                  bool* other_form) {
  if (end - q < 2) return Token::Cut;
  const char letter = q[1];
  if (letter != 'u') {
    if (json_chars::kShortEscape[static_cast<unsigned char>(letter)] == 0) return Token::Refused;
    *other_form = *other_form || letter == '/';
    *length = 2;
    return Token::Taken;
  }
  if (end - q < 6) return Token::Cut;
  const int code = unicode_escape_code(q);
  if (code < 0) return Token::Refused;
  *length = 6;
  *other_form = *other_form || !json_chars::is_written_unicode_escape(q);
  if (!checked || code < 0xD800 || code > 0xDFFF) return Token::Taken;
  if (code >= 0xDC00) return Token::Refused;
  if (end - q < 12) return Token::Cut;
  if (q[6] != '\\' || q[7] != 'u') return Token::Refused;
  const int trailing = unicode_escape_code(q + 6);
  if (trailing < 0xDC00 || trailing > 0xDFFF) return Token::Refused;
  *length = 12;
  return Token::Taken;
}

// Bytes that may be read at a number for the quick look below.
constexpr std::ptrdiff_t kShortNumberRoom = 17;

// The end of the common short number at `q` in the written form, found with two 8-byte
// looks: an integer of up to 7 digits (not -0), or up to 7 digits, a point and 1 to 4
// decimals, the last not a zero unless it is the only one of a nonzero number (a whole
// number, written with ".0"; written_as_short_decimal says why these are written as they
// stand). Null leaves the number to the full reading. kShortNumberRoom bytes may be read.
const char* short_written_number_end(const char* q) {
  const bool negative = *q == '-';
  const char* const digits = negative ? q + 1 : q;
  std::uint64_t word;
  std::memcpy(&word, digits, 8);
  const int whole = digit_run(word);
  if (whole == 0 || whole == 8 || (digits[0] == '0' && whole > 1)) return nullptr;
  const bool zero = digits[0] == '0';
  const char* const point = digits + whole;
  if (*point != '.') {
    if (*point == 'e' || *point == 'E' || (negative && zero)) return nullptr;
    return point;
  }
  std::memcpy(&word, point + 1, 8);
  const int decimals = digit_run(word);
  const char* const stop = point + 1 + decimals;
  if (decimals == 0 || decimals > 4 || *stop == 'e' || *stop == 'E') return nullptr;
  if (stop[-1] == '0' && (decimals != 1 || zero)) return nullptr;
  return stop;
}

// The number at `start`, ending before *stop when taken; with `as_written`, a number the
// writer writes otherwise is told apart. `scratch` holds a written double.
Token take_number_at(const char* start, const char* end, bool as_written, std::string& scratch,
                     const char** stop) {
  if (end - start >= kShortNumberRoom) {
    if (const char* short_end = short_written_number_end(start)) {
      *stop = short_end;
      return Token::Taken;
    }
  }
  if (static_cast<std::size_t>(end - start) > kLongestNumber) end = start + kLongestNumber + 1;
  const char* q = start;
  const bool negative = *q == '-';
  if (negative) ++q;
  const char* const digits = q;
  // The digits' value, kept while it fits (it is used only for at most 18 digits). Whole
  // parts are mostly short and taken byte by byte; decimals 8 bytes at a time where 8 can
  // be read.
  std::uint64_t value = 0;
  const auto take_digits = [&](bool by_words) {
    while (by_words && end - q >= 8) {
      std::uint64_t word;
      std::memcpy(&word, q, 8);
      const int run = digit_run(word);
      if (run == 0) return;
      value = value * kPowersOfTen[run] + digits_value(word, run);
      q += run;
      if (run < 8) return;
    }
    for (; q != end && is_digit(*q); ++q) value = value * 10 + static_cast<unsigned>(*q - '0');
  };
  take_digits(false);
  const char* const whole_end = q;
  const char* fraction_end = q;
  bool exponent = false;
  if (q != end && *q == '.') {
    ++q;
    take_digits(true);
    fraction_end = q;
  }
  if (q != end && (*q == 'e' || *q == 'E')) {
    exponent = true;
    ++q;
    if (q != end && (*q == '+' || *q == '-')) ++q;
    while (q != end && is_digit(*q)) ++q;
  }
  if (q == end) {
    // Too long once more bytes cannot make it end.
    return static_cast<std::size_t>(end - start) > kLongestNumber ? Token::Refused : Token::Cut;
  }
  *stop = q;
  const auto whole_digits = static_cast<std::size_t>(whole_end - digits);
  const bool has_fraction = fraction_end != whole_end;
  const bool well_formed = whole_digits != 0 && (digits[0] != '0' || whole_digits == 1) &&
                           (!has_fraction || fraction_end - whole_end > 1) &&
                           (!exponent || is_digit(q[-1]));
  if (!well_formed) return Token::Refused;
  if (!as_written) return Token::Taken;
  // Integers are written with their digits; decimals must read back as written.
  const int decimals = has_fraction ? static_cast<int>(fraction_end - whole_end) - 1 : 0;
  if (exponent) return Token::OtherForm;
  if (!has_fraction) {
    // -0 is read as a double and written -0.0.
    if (static_cast<int>(whole_digits) > kExactDigits) return Token::OtherForm;
    return negative && value == 0 ? Token::OtherForm : Token::Taken;
  }
  double d = 0;
  if (static_cast<int>(whole_digits) + decimals <= kExactDigits) {
    if (value <= (std::uint64_t{1} << 53)) {
      if (written_as_short_decimal(value, decimals, whole_digits, whole_end[decimals])) {
        return Token::Taken;
      }
      // Both exact, so the quotient is the correctly rounded value the reader gives.
      d = static_cast<double>(value) / kExactPowersOfTen[decimals];
      if (is_written_plain_decimal(value, decimals, d)) return Token::Taken;
    } else {
      // Rounded twice, so it may be a step off the double the decimal reads as (seldom more):
      // the rounding test finds that double from it, or leaves the decimal to the reader.
      const double guess = static_cast<double>(value) / kExactPowersOfTen[decimals];
      if (is_written_plain_decimal(value, decimals, guess)) return Token::Taken;
      std::from_chars(digits, q, d);
    }
  } else {
    // Longer decimals are read as the reader reads them.
    std::from_chars(digits, q, d);
  }
  scratch.clear();
  write_json_double(negative ? -d : d, scratch);
  const auto length = static_cast<std::size_t>(q - start);
  return scratch.size() == length && same_bytes(start, scratch) ? Token::Taken : Token::OtherForm;
}

// The literal true, false or null at `q`, ending before *stop when taken.
Token take_literal_at(const char* q, const char* end, const char** stop) {
  static constexpr std::string_view kLiterals[] = {"true", "false", "null"};
  for (const std::string_view literal : kLiterals) {
    if (*q != literal[0]) continue;
    if (static_cast<std::size_t>(end - q) < literal.size()) return Token::Cut;
    if (!same_bytes(q, literal)) break;
    *stop = q + literal.size();
    return Token::Taken;
  }
  return Token::Refused;
}

// How the body of a string went (see Token): `at` is its closing quote when taken, where
// the scan goes on when cut off; `escaped` tells whether it had an escape, `other_form`
// whether one that the writer writes otherwise.
struct StringBody {
  Token outcome;
  const char* at;
  bool escaped;
  bool other_form;
};

// One bit per byte of the 64 at `q` that a written string escapes.
std::uint64_t escape_mask64(const char* q) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    mask |= std::uint64_t{byte_chunk::escape_mask(byte_chunk::load(q + 16 * i))} << (16 * i);
  }
  return mask;
}

// The body of a string from `q` (after its opening quote or a piece of it) up to `end`; with
// `checked`, escapes must name characters (see take_escape). Long texts are taken 64 bytes
// at a time, each quote, backslash or control in a block found from one mask.
StringBody take_string_body(const char* q, const char* end, bool checked) {
  bool escaped = false;
  bool other_form = false;
  // Most strings (keys, and the short values of records) end within 16 bytes with nothing
  // before the quote: one 16-byte look instead of a 64-byte block's mask.
  if (end - q >= 16) {
    const unsigned mask = byte_chunk::escape_mask(byte_chunk::load(q));
    if (mask == 0) {
      q += 16;
    } else if (q[std::countr_zero(mask)] == '"') {
      return {Token::Taken, q + std::countr_zero(mask), false, false};
    }
  }
  while (end - q >= 64) {
    std::uint64_t mask = escape_mask64(q);
    const char* next_block = q + 64;
    while (mask != 0) {
      const char* stop = q + std::countr_zero(mask);
      if (*stop == '"') return {Token::Taken, stop, escaped, other_form};
      if (*stop != '\\') return {Token::Refused, stop, escaped, other_form};  // a control byte
      std::size_t length = 0;
      const Token escape = take_escape(stop, end, checked, &length, &other_form);
      if (escape != Token::Taken) return {escape, stop, escaped, other_form};
      escaped = true;
      const auto after = static_cast<int>(stop - q) + static_cast<int>(length);
      if (after >= 64) {
        next_block = q + after;
        break;
      }
      mask &= ~std::uint64_t{0} << after;
    }
    q = next_block;
  }
  for (;;) {
    q = byte_chunk::find_write_escape(q, end);
    if (q == end) return {Token::Cut, q, escaped, other_form};
    if (*q == '"') return {Token::Taken, q, escaped, other_form};
    if (*q != '\\') return {Token::Refused, q, escaped, other_form};
    std::size_t length = 0;
    const Token escape = take_escape(q, end, checked, &length, &other_form);
    if (escape != Token::Taken) return {escape, q, escaped, other_form};
    escaped = true;
    q += length;
  }
}

// The end of the string at `q` (its opening quote) when it is whole before `end` and in
// the written form; null otherwise.
const char* written_string_end(const char* q, const char* end) {
  // Most strings of records end within 16 bytes, with nothing to escape before the quote.
  if (end - q > 16) {
    const unsigned mask = byte_chunk::escape_mask(byte_chunk::load(q + 1));
    if (mask != 0 && q[1 + std::countr_zero(mask)] == '"') return q + 2 + std::countr_zero(mask);
  }
  const StringBody body = take_string_body(q + 1, end, true);
  return body.outcome == Token::Taken && !body.other_form ? body.at + 1 : nullptr;
}

// The end of the number, string or literal at `q` when it is whole before `end` and in the
// written form; null otherwise (an array or object included).
const char* written_scalar_end(const char* q, const char* end, std::string& scratch) {
  const char c = *q;
  if (c == '"') return written_string_end(q, end);
  if (c == '-' || is_digit(c)) {
    const char* stop = nullptr;
    return take_number_at(q, end, true, scratch, &stop) == Token::Taken ? stop : nullptr;
  }
  const char* stop = nullptr;
  return take_literal_at(q, end, &stop) == Token::Taken ? stop : nullptr;
}

// An object taken in one pass (see flat_object): its length, 0 when it was not, and whether
// it is in the written form (keys in ascending order, each once, no white space).
struct FlatObject {
  std::size_t length = 0;
  bool as_written = true;
  // The record in the written form, when it was written so.
  const char* written = nullptr;
  std::uint32_t written_length = 0;
};

// Whether the `n` bytes at `q` are those at `expected`; 16 bytes past either may be read.
bool same_segment(const char* q, const char* expected, std::size_t n) {
  for (; n > 16; n -= 16, q += 16, expected += 16) {
    if (byte_chunk::equal_mask(byte_chunk::load(q), byte_chunk::load(expected)) != 0xFFFF) {
      return false;
    }
  }
  const unsigned wanted = (1u << n) - 1;
  return (byte_chunk::equal_mask(byte_chunk::load(q), byte_chunk::load(expected)) & wanted) ==
         wanted;
}

// The record at `q` when it has the keys of `shape` in its bytes, each value in the written
// form: its end, or null. A record not in the written form is written in it to `text`, at
// *written.
// (Shape and Text are the scan's private RecordShape and RecordText.)
template <typename Shape, typename Text>
const char* shaped_record_end(const char* q, const char* end, const Shape& shape,
                              std::string& scratch, Text& text, std::string_view* written) {
  const char* const record = q;
  const char* expected = shape.bytes.data();
  // Where each value begins and ends.
  std::array<const char*, 2 * Shape::kMaxMembers> values;
  for (std::size_t i = 0; i < shape.count; ++i) {
    const std::size_t n = shape.lengths[i];
    if (end - q < static_cast<std::ptrdiff_t>(n + 16) || !same_segment(q, expected, n)) {
      return nullptr;
    }
    q += n;
    expected += n;
    values[2 * i] = q;
    const auto left = static_cast<std::size_t>(end - q);
    q = written_scalar_end(q, q + std::min(left, RecordedValue::kLength - 1), scratch);
    if (q == nullptr || q == end) return nullptr;
    values[2 * i + 1] = q;
  }
  if (*q != '}') return nullptr;
  // The smallest records are left to the rewrite: their entries would outweigh them.
  constexpr std::ptrdiff_t kShortestWritten = 48;
  if (shape.as_written || q + 1 - record < kShortestWritten) return q + 1;
  // Keys and values are written tokens: the members are copied in key order, short ones 16
  // bytes at a time (the shape's bytes and the room have 16 bytes more). The written form is
  // no longer than the record.
  char* const begin = text.room(static_cast<std::size_t>(q + 1 - record) + 16);
  if (begin == nullptr) return q + 1;
  char* d = begin;
  const auto put = [&](const char* p, std::size_t n) {
    if (n <= 16 && end - p >= 16) {
      byte_chunk::store(d, byte_chunk::load(p));
    } else {
      std::memcpy(d, p, n);
    }
    d += n;
  };
  *d++ = '{';
  for (std::size_t k = 0; k < shape.written_count; ++k) {
    const std::size_t i = shape.written_order[k];
    if (k != 0) *d++ = ',';
    const char* key = shape.bytes.data() + shape.key_starts[i] + shape.key_at[i];
    byte_chunk::store(d, byte_chunk::load(key));
    if (shape.key_lengths[i] > 16) std::memcpy(d, key, shape.key_lengths[i]);
    d += shape.key_lengths[i];
    put(values[2 * i], static_cast<std::size_t>(values[2 * i + 1] - values[2 * i]));
  }
  *d++ = '}';
  text.keep(d);
  *written = std::string_view(begin, static_cast<std::size_t>(d - begin));
  return q + 1;
}

// Keeps in `shape` the order in which the writer writes the members of the record whose
// keys it holds: ascending by key, the last of repeated keys only.
template <typename Shape>
void order_shape(Shape& shape) {
  const auto key = [&](std::size_t i) {
    const std::size_t at = static_cast<std::size_t>(shape.key_starts[i]) + shape.key_at[i];
    // Without the quotes and the colon.
    return std::string_view(shape.bytes.data() + at + 1, shape.key_lengths[i] - 3u);
  };
  std::array<std::uint8_t, Shape::kMaxMembers> order;
  for (std::size_t i = 0; i < shape.count; ++i) order[i] = static_cast<std::uint8_t>(i);
  key_order::insertion_sort(
      order.begin(), order.begin() + shape.count,
      [&](std::size_t a, std::size_t b) { return key_order::precedes(key(a), key(b)); });
  shape.written_count = 0;
  for (std::size_t k = 0; k < shape.count; ++k) {
    if (k + 1 < shape.count && key_order::same_text(key(order[k]), key(order[k + 1]))) continue;
    shape.written_order[shape.written_count++] = order[k];
  }
}

// The object at `q` (its opening brace), when it is whole before `end`, made of written
// tokens, with at most white space after its colons and commas, and holds no array, object
// or value long enough to be recorded: the common small record, taken in one pass without
// the scan's bookkeeping. Length 0 otherwise, which leaves it to the scan. The record leaves
// its keys and layout in `shape`; one with the keys and layout of `shape` is taken by
// comparing them, and written in the written form to `text` when it is not in it.
template <typename Shape, typename Text>
FlatObject flat_object(const char* q, const char* end, std::string& scratch, Shape& shape,
                       Text& text) {
  const char* const start = q++;
  if (q != end && *q == '}') return {2};
  if (shape.count != 0) {
    std::string_view written;
    if (const char* record_end = shaped_record_end(start, end, shape, scratch, text, &written)) {
      return {static_cast<std::size_t>(record_end - start), shape.as_written, written.data(),
              static_cast<std::uint32_t>(written.size())};
    }
  }
  shape.count = 0;
  std::size_t shape_bytes = 0;
  bool shape_fits = true;
  std::string_view last_key;
  bool as_written = true;
  // White space after a colon or a comma, as some writers lay records out.
  const auto skip_white_space = [&] {
    if (q == end || !is_white_space(*q)) return;
    as_written = false;
    while (++q != end && is_white_space(*q)) {
    }
  };
  // The member's brace or comma.
  const char* segment = start;
  for (std::size_t members = 0;; ++members) {
    if (q == end || *q != '"') return {};
    const char* const key_start = q;
    const char* key_end = byte_chunk::find_write_escape(q + 1, end);
    if (key_end == end || *key_end != '"') return {};
    const std::string_view key(q + 1, static_cast<std::size_t>(key_end - q - 1));
    if (last_key.data() != nullptr && !key_order::precedes(last_key, key)) as_written = false;
    last_key = key;
    q = key_end + 1;
    if (q == end || *q != ':') return {};
    ++q;
    const auto key_length = static_cast<std::size_t>(q - key_start);
    skip_white_space();
    if (q == end) return {};
    // The segment runs from the brace or comma to the value.
    const auto segment_length = static_cast<std::size_t>(q - segment);
    shape_fits = shape_fits && members < Shape::kMaxMembers &&
                 shape_bytes + segment_length <= Shape::kMaxBytes;
    if (shape_fits) {
      std::memcpy(shape.bytes.data() + shape_bytes, segment, segment_length);
      shape.key_starts[members] = static_cast<std::uint8_t>(shape_bytes);
      shape.lengths[members] = static_cast<std::uint8_t>(segment_length);
      shape.key_at[members] = static_cast<std::uint8_t>(key_start - segment);
      shape.key_lengths[members] = static_cast<std::uint8_t>(key_length);
      shape_bytes += segment_length;
    }
    // A value as long as a recorded one is left to the scan, and not read here first.
    const auto left = static_cast<std::size_t>(end - q);
    q = written_scalar_end(q, q + std::min(left, RecordedValue::kLength - 1), scratch);
    if (q == nullptr || q == end) return {};
    if (*q == '}') {
      if (shape_fits) {
        shape.count = members + 1;
        shape.as_written = as_written;
        if (!as_written) order_shape(shape);
      }
      return {static_cast<std::size_t>(q + 1 - start), as_written};
    }
    segment = q;
    if (*q++ != ',') return {};
    skip_white_space();
  }
}

}  // namespace

char* WrittenFormScan::RecordText::room(std::size_t size) {
  if (static_cast<std::size_t>(end_ - next_) < size) {
    if (blocks_.size() == kMaxBlocks) return nullptr;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    next_ = blocks_.back().get();
    end_ = next_ + kBlock;
  }
  return next_;
}

bool number_as_written(const char* number, const char* text_end, std::string& scratch) {
  const char* stop = nullptr;
  return take_number_at(number, text_end, true, scratch, &stop) == Token::Taken;
}

void WrittenFormScan::reset() {
  const std::string key = std::move(key_);
  std::string number_text = std::move(number_text_);
  *this = WrittenFormScan(key, relayout_);
  number_text_ = std::move(number_text);
}

void WrittenFormScan::advance(std::string_view text) {
  scan(text.data(), text.size(), false);
}

std::optional<FoundMember> WrittenFormScan::finish(std::string_view text) {
  scan(text.data(), text.size(), true);
  if (given_up_ || in_string_ || expect_ != Expect::End || !found_ || pos_ != text.size()) {
    return std::nullopt;
  }
  if (member_as_written_) {
    recorded_.clear();
    written_records_ = {};
    written_text_ = RecordText();
  } else {
    // Recorded as each value ended, inner values first.
    std::ranges::sort(recorded_, {}, &RecordedValue::begin);
  }
  return FoundMember{member_, member_as_written_, member_numbers_as_written_, member_keys_plain_};
}

// Inside the member, the innermost open array or object is not in the written form, so
// neither is the member.
inline void WrittenFormScan::leave_written_form() {
  levels_[depth_ - 1].as_written = false;
  member_as_written_ = false;
}

// Records the value inside the member from `begin` to pos_, when it is long enough and is
// in the written form or the value of an object member (`member_value`). A value in the
// written form is copied whole, so the values recorded inside it are dropped.
void WrittenFormScan::record(std::size_t begin, bool as_written, bool member_value) {
  if (pos_ - begin < RecordedValue::kLength) return;
  if (as_written) {
    while (!recorded_.empty() && recorded_.back().begin > begin) recorded_.pop_back();
  } else if (!member_value) {
    return;
  }
  recorded_.push_back({begin, pos_, as_written});
}

inline bool WrittenFormScan::take_string(const char* p, std::size_t size) {
  const StringBody body = take_string_body(p + string_scan_, p + size, in_member_);
  string_escaped_ = string_escaped_ || body.escaped;
  string_other_form_ = string_other_form_ || body.other_form;
  switch (body.outcome) {
    case Token::Taken:
      in_string_ = false;
      pos_ = static_cast<std::size_t>(body.at - p) + 1;
      return true;
    case Token::Cut:
      string_scan_ = static_cast<std::size_t>(body.at - p);
      return false;
    case Token::OtherForm:  // told by body.other_form instead
    case Token::Refused:
      give_up();
      return false;
  }
  return false;
}

inline bool WrittenFormScan::take_number(const char* p, std::size_t size, bool complete) {
  const char* stop = nullptr;
  switch (take_number_at(p + pos_, p + size, in_member_, number_text_, &stop)) {
    case Token::Taken:
      pos_ = static_cast<std::size_t>(stop - p);
      return true;
    case Token::OtherForm:
      // Written again in the rewrite, as the reader reads it: a number it refuses (one
      // out of range) is left to it.
      if (!read_json(std::string_view(p + pos_, static_cast<std::size_t>(stop - (p + pos_))))) {
        give_up();
        return false;
      }
      leave_written_form();
      member_numbers_as_written_ = false;
      pos_ = static_cast<std::size_t>(stop - p);
      return true;
    case Token::Cut:
      if (complete) give_up();  // the text cannot end inside its top-level object
      return false;
    case Token::Refused:
      give_up();
      return false;
  }
  return false;
}

inline bool WrittenFormScan::take_literal(const char* p, std::size_t size) {
  const char* stop = nullptr;
  switch (take_literal_at(p + pos_, p + size, &stop)) {
    case Token::Taken:
      pos_ = static_cast<std::size_t>(stop - p);
      return true;
    case Token::Cut:
      return false;         // more bytes tell
    case Token::OtherForm:  // literals have one form
    case Token::Refused:
      give_up();
      return false;
  }
  return false;
}

// A flat record out of the written form that the scan did not write. Left to the reader and
// writer when the caller asks (see Relayout): once such records outnumber, past the first
// few, the records the scan wrote, their keys hardly repeat.
void WrittenFormScan::left_to_rewrite() {
  constexpr std::size_t kFewRecords = 64;
  if (relayout_ == Relayout::LeaveToReader && ++records_left_ > kFewRecords &&
      records_left_ > 2 * written_records_.size()) {
    give_up();
  }
}

inline void WrittenFormScan::open(char bracket) {
  if (depth_ == kMaxDepth) return give_up();
  if (depth_ != 0) levels_[depth_ - 1].holds_container = true;
  levels_[depth_] = Level{bracket, true, pos_, TextSpan{}};
  ++depth_;
  expect_ = bracket == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
  ++pos_;
}

inline void WrittenFormScan::close(char bracket) {
  const char opening = bracket == '}' ? '{' : '[';
  if ((bracket != '}' && bracket != ']') || depth_ == 0 || levels_[depth_ - 1].bracket != opening) {
    return give_up();
  }
  --depth_;
  ++pos_;
  if (in_member_) {
    const Level& closed = levels_[depth_];
    // Left to the reader and writer when the caller asks: an object below the member's own,
    // laid out otherwise and holding arrays or objects (see Relayout).
    if (relayout_ == Relayout::LeaveToReader && depth_ > member_depth_ && closed.bracket == '{' &&
        closed.laid_out_otherwise && closed.holds_container) {
      return give_up();
    }
    // An array or object not in the written form is not, nor is what holds it.
    const bool inner = depth_ > member_depth_;
    if (!closed.as_written && inner) levels_[depth_ - 1].as_written = false;
    record(closed.begin, closed.as_written, inner && levels_[depth_ - 1].bracket == '{');
  }
  value_done();
}

inline void WrittenFormScan::take_key(const char* p, std::size_t begin, std::size_t end) {
  // A key with an escape is read decoded: inside the member it is written again, and
  // elsewhere it is left to the reader, which may read it as `key_`.
  if (string_escaped_) {
    if (!in_member_) return give_up();
    leave_written_form();
    member_keys_plain_ = false;
  }
  const TextSpan key{begin + 1, end - 1};
  const std::string_view text(p + key.begin, key.end - key.begin);
  if (in_member_) {
    // The writer writes each key once, in ascending byte order.
    TextSpan& last = levels_[depth_ - 1].last_key;
    if (last.end != 0 &&
        !key_order::precedes(std::string_view(p + last.begin, last.end - last.begin), text)) {
      leave_written_form();
      levels_[depth_ - 1].laid_out_otherwise = true;
    }
    last = key;
  } else if (depth_ == 1) {
    next_value_is_member_ = text == key_;
  }
  expect_ = Expect::Colon;
}

inline void WrittenFormScan::value_done() {
  expect_ = depth_ == 0 ? Expect::End : Expect::CommaOrClose;
  if (in_member_ && depth_ == member_depth_) {
    in_member_ = false;
    member_.end = pos_;
    found_ = true;
  }
}

inline void WrittenFormScan::start_string() {
  in_string_ = true;
  string_escaped_ = false;
  string_other_form_ = false;
  string_scan_ = pos_ + 1;
}

// Ends the string at pos_ as a key or a value; false while it is cut off.
inline bool WrittenFormScan::finish_string(const char* p, std::size_t size) {
  const std::size_t begin = pos_;
  if (!take_string(p, size)) return false;
  if (expect_ == Expect::Key || expect_ == Expect::KeyOrClose) {
    take_key(p, begin, pos_);
  } else {
    if (in_member_) {
      // A string with an escape in another form is written again, so it is not copied.
      if (string_other_form_) leave_written_form();
      if (depth_ > member_depth_) record(begin, !string_other_form_, false);
    }
    value_done();
  }
  return !given_up_;
}

// The value at pos_, or its start when it is an array, an object or a string cut off;
// false when the scan must wait for more bytes or has given up.
inline bool WrittenFormScan::take_value(const char* p, std::size_t size, bool complete) {
  const char c = p[pos_];
  if (next_value_is_member_) {
    next_value_is_member_ = false;
    in_member_ = true;
    member_depth_ = depth_;
    member_.begin = pos_;
    member_as_written_ = true;
    member_numbers_as_written_ = true;
    member_keys_plain_ = true;
    records_left_ = 0;
    recorded_.clear();
  }
  // A flat object is a level of its own: one that would pass the reader's limit goes to
  // open(), which gives up.
  if (c == '{' && in_member_ && depth_ < kMaxDepth) {
    if (const FlatObject flat =
            flat_object(p + pos_, p + size, number_text_, shape_, written_text_);
        flat.length != 0) {
      const std::size_t begin = pos_;
      pos_ += flat.length;
      levels_[depth_ - 1].holds_container = true;
      if (!flat.as_written) {
        leave_written_form();
        if (flat.written == nullptr) left_to_rewrite();
      }
      if (depth_ > member_depth_) {
        record(begin, flat.as_written, levels_[depth_ - 1].bracket == '{');
      }
      if (flat.written != nullptr) {
        written_records_.push_back(
            {begin, static_cast<std::uint32_t>(flat.length), flat.written_length, flat.written});
      }
      value_done();
      return true;
    }
  }
  if (c == '{' || c == '[') {
    open(c);
    return true;
  }
  if (c == '"') {
    start_string();
    return finish_string(p, size);
  }
  if (c == '-' || is_digit(c)) {
    if (!take_number(p, size, complete)) return false;
  } else if (!take_literal(p, size)) {
    return false;
  }
  value_done();
  return true;
}

// The common order of tokens (a key, its colon, a value, a comma) is taken in one pass,
// each token leading straight to the next; anything else goes round the loop, by what is
// expected next.
void WrittenFormScan::scan(const char* p, std::size_t size, bool complete) {
  while (!given_up_ && pos_ < size) {
    if (in_string_) {
      if (!finish_string(p, size)) return;
      continue;
    }
    char c = p[pos_];
    if (is_white_space(c)) {
      if (in_member_) {
        leave_written_form();
        levels_[depth_ - 1].laid_out_otherwise = true;
      }
      // A single space (as some writers put after colons and commas), or a run of indentation.
      if (++pos_ != size && is_white_space(p[pos_])) {
        pos_ = static_cast<std::size_t>(byte_chunk::skip_white_space(p + pos_, p + size) - p);
      }
      continue;
    }
    switch (expect_) {
      case Expect::Start:
        if (c != '{') return give_up();
        open(c);
        break;
      case Expect::ValueOrClose:
        if (c == ']') {
          close(c);
          break;
        }
        [[fallthrough]];
      case Expect::Value:
        if (!take_value(p, size, complete)) return;
        break;
      case Expect::KeyOrClose:
        if (c == '}') {
          close(c);
          break;
        }
        [[fallthrough]];
      case Expect::Key:
        if (c != '"') return give_up();
        // A key, its colon and its value in a row.
        start_string();
        if (!finish_string(p, size) || pos_ == size || p[pos_] != ':') break;
        ++pos_;
        expect_ = Expect::Value;
        if (pos_ == size || is_white_space(p[pos_])) break;
        if (!take_value(p, size, complete)) return;
        break;
      case Expect::Colon:
        if (c != ':') return give_up();
        expect_ = Expect::Value;
        ++pos_;
        break;
      case Expect::CommaOrClose:
        if (c == ',') {
          ++pos_;
          expect_ = levels_[depth_ - 1].bracket == '{' ? Expect::Key : Expect::Value;
        } else {
          close(c);
        }
        break;
      case Expect::End:
        return give_up();
    }
  }
}

}  // namespace tarnwick
