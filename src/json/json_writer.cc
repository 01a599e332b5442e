#include "json/json_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/decimal_digits.h"
#include "json/byte_chunk.h"
#include "json/json_chars.h"
#include "json/string_blocks.h"

namespace tarnwick {

namespace {

// How far escape_into's block stores may reach beyond the escaped text.
constexpr std::size_t kOverrun = 32;

// Texts longer than this are written straight into the string's growth.
constexpr std::size_t kLongText = 256;

// Longest input piece escaped in one go; bounds the room reserved ahead (6 bytes per byte).
constexpr std::size_t kEscapePiece = std::size_t{1} << 16;

constexpr std::uint64_t kOnes = 0x0101010101010101u;

// Copies a text of kHalf to 2 * kHalf bytes with two overlapping loads when none of its
// bytes needs escaping; false otherwise.
template <std::size_t kHalf>
bool copy_two_words(char*& d, const char* p, std::size_t n) {
  // The words start as 'a' bytes so that unloaded bytes never count as escapes.
  std::uint64_t low = kOnes * 'a';
  std::uint64_t high = kOnes * 'a';
  std::memcpy(&low, p, kHalf);
  std::memcpy(&high, p + n - kHalf, kHalf);
  if (json_chars::word_needs_escape(low) || json_chars::word_needs_escape(high)) return false;
  std::memcpy(d, &low, kHalf);
  std::memcpy(d + n - kHalf, &high, kHalf);
  d += n;
  return true;
}

// The common short key or value (2 to 15 bytes) with nothing to escape, without a loop.
bool copy_short_plain(char*& d, const char* p, std::size_t n) {
  if (n >= 8) return copy_two_words<8>(d, p, n);
  if (n >= 4) return copy_two_words<4>(d, p, n);
  return copy_two_words<2>(d, p, n);
}

// Copies [p, end) to `d` escaped, 32-byte blocks at a time while they last; `d` needs
// kOverrun bytes of room beyond the escaped length.
char* escape_into(char* d, const char* p, const char* end) {
  const auto length = static_cast<std::size_t>(end - p);
  if (length >= 2 && length < 16 && copy_short_plain(d, p, length)) return d;
  const string_blocks::Cursor done = string_blocks::escape_blocks(p, end, d);
  p = done.in;
  d = done.out;
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (json_chars::kWriteEscape[c]) {
      d = json_chars::write_escape(d, c);
    } else {
      *d++ = static_cast<char>(c);
    }
  }
  return d;
}

// The number of decimal digits of `n`.
int decimal_length(std::uint64_t n) {
  // log10 from log2 (1233 / 4096 is just above log10(2)), corrected by one comparison;
  // n | 1 has the digits of n and at least one.
  n |= 1;
  const int guess = ((64 - __builtin_clzll(n)) * 1233) >> 12;
  return guess + (n >= kPowersOfTen[guess] ? 1 : 0);
}

// Writes the `length` last decimal digits of `n` (zeros first where it has fewer), two at
// a time from the end; the end of the text.
template <typename Unsigned>
char* write_digits_of(Unsigned n, int length, char* t) {
  char* end = t + length;
  char* d = end;
  for (; length >= 2; length -= 2) {
    d -= 2;
    std::memcpy(d, &kDigitPairs[2 * (n % 100)], 2);
    n /= 100;
  }
  if (length != 0) *--d = static_cast<char>('0' + n % 10);
  return end;
}

// The same in 32-bit arithmetic where `n` fits.
inline char* write_digits(std::uint64_t n, int length, char* t) {
  if (n <= 0xFFFF'FFFFu) return write_digits_of(static_cast<std::uint32_t>(n), length, t);
  return write_digits_of(n, length, t);
}

inline char* write_decimal(std::uint64_t n, char* t) {
  return write_digits(n, decimal_length(n), t);
}

// Room for the significant digits: 17 at most, plus the block copies' reach.
constexpr std::size_t kDigitsRoom = 40;

// Lays out `n` significant digits whose value is 0.digits * 10^kk (the shortest round-trip
// digits of a finite non-zero double) as plain decimal or exponent form, by their count and
// decimal exponent.
char* lay_out_digits(const char* digits, int n, int kk, char* t) {
  const int k = kk - n;  // value = digits * 10^k
  // The two common layouts copy fixed 16-byte blocks (digits has kDigitsRoom readable bytes;
  // the bytes past the text are overwritten or cut off).
  if (k >= 0 && kk <= 16) {
    std::memcpy(t, digits, 16);
    t += n;
    std::memset(t, '0', 16);
    t += k;
    *t++ = '.';
    *t++ = '0';
  } else if (kk > 0 && kk <= 16) {
    std::memcpy(t, digits, 16);
    t += kk;
    *t++ = '.';
    std::memcpy(t, digits + kk, 16);
    t += n - kk;
  } else if (kk > -5 && kk <= 0) {
    *t++ = '0';
    *t++ = '.';
    t = std::fill_n(t, -kk, '0');
    t = std::copy(digits, digits + n, t);
  } else {
    *t++ = digits[0];
    if (n > 1) {
      *t++ = '.';
      t = std::copy(digits + 1, digits + n, t);
    }
    *t++ = 'e';
    t = std::to_chars(t, t + 8, kk - 1).ptr;
  }
  return t;
}

// The common short decimals (12.5, 4995.74, 0.001) without the general shortest-digits
// search: `a` (positive) is read back from M / 10^k for the fewest decimals k, M being
// a·10^k rounded. Below 2^50 the rounding interval of a·10^k is narrower than 1/4, so M is
// the only k-decimal candidate and the shortest round-trip digits are M's. False when no
// k up to 8 works.
bool short_decimal(double a, std::uint64_t& m, int& k) {
  constexpr double kLimit = 1125899906842624.0;  // 2^50
  // Signed conversions: they are single instructions, and the values are below 2^50.
  const auto reads_back = [&](int decimals) {
    const auto rounded = static_cast<std::int64_t>(a * kExactPowersOfTen[decimals] + 0.5);
    if (rounded == 0 || static_cast<double>(rounded) / kExactPowersOfTen[decimals] != a)
      return false;
    m = static_cast<std::uint64_t>(rounded);
    return true;
  };
  // Two decimals first (prices, percentages). If fewer decimals read back, two do as well,
  // with trailing zeros; if two do not, neither do fewer.
  int first = 0;
  if (a * 100 < kLimit) {
    if (reads_back(2)) {
      for (k = 2; k > 0 && m % 10 == 0; --k) m /= 10;
      return true;
    }
    first = 3;
  }
  for (k = first; k < 9; ++k) {
    if (a * kExactPowersOfTen[k] >= kLimit) return false;
    if (reads_back(k)) return true;
  }
  return false;
}

// The shortest round-trip digits from the scientific form, then the layout.
char* write_finite_double(double d, char* t) {
  if (d < 0) *t++ = '-';
  const double a = std::fabs(d);
  char digits[kDigitsRoom];
  std::uint64_t m = 0;
  int k = 0;
  if (short_decimal(a, m, k)) {
    // M / 10^k as plain decimal: its integer part (a truncated: a lies strictly between
    // two integers unless k is 0, its error being below 10^-k / 4), a point, then its k
    // decimals, or one zero for an integer. Below 10^-4 the exponent form is laid out.
    if (k <= 4 || m >= kPowersOfTen[k - 5]) {
      const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(a));
      t = write_decimal(whole, t);
      *t++ = '.';
      if (k == 0) {
        *t++ = '0';
        return t;
      }
      return write_digits(m - whole * kPowersOfTen[k], k, t);
    }
    const int n = static_cast<int>(std::to_chars(digits, digits + 24, m).ptr - digits);
    return lay_out_digits(digits, n, n - k, t);
  }
  int n = 0;
  char scientific[32];
  const auto printed =
      std::to_chars(scientific, scientific + sizeof scientific, a, std::chars_format::scientific);
  const char* p = scientific;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exponent = 0;
  std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, printed.ptr, exponent);
  return lay_out_digits(digits, n, exponent + 1, t);
}

// The longest text of a double: sign, 17 digits, point and up to 16 zeros.
constexpr std::size_t kMaxDoubleText = 40;

char* write_double(double d, char* t) {
  if (!std::isfinite(d)) return std::copy_n("null", 4, t);
  if (d == 0) return std::signbit(d) ? std::copy_n("-0.0", 4, t) : std::copy_n("0.0", 3, t);
  return write_finite_double(d, t);
}

}  // namespace

// Grows by what is asked, or by what this writer has written so far up to a page: only new
// room is filled (the string itself reallocates geometrically), so a short write into a
// long string fills only what it needs.
void JsonWriter::grow(std::size_t n) {
  if (sink_ != nullptr && used_ >= kSinkPiece) {
    hand_over();
    if (out_.size() - used_ >= n) return;
  }
  // The new room is written before it is read (the destructor cuts the string at the text).
  out_.resize_and_overwrite(used_ + std::max(n, std::min<std::size_t>(used_ - start_, 4096)),
                            [](char*, std::size_t size) { return size; });
}

void JsonWriter::raw(std::string_view text) {
  advance_to(std::copy(text.begin(), text.end(), room(text.size())));
}

void JsonWriter::number(double d) {
  advance_to(write_double(d, room(kMaxDoubleText)));
}

void JsonWriter::number(std::int64_t n) {
  char* t = room(24);
  if (n < 0) {
    *t++ = '-';
    advance_to(write_decimal(0 - static_cast<std::uint64_t>(n), t));
    return;
  }
  advance_to(write_decimal(static_cast<std::uint64_t>(n), t));
}

void JsonWriter::string(std::string_view text) {
  if (text.size() > kLongText) {
    long_string(text);
    return;
  }
  // Room for the worst case, every byte as \u00XX, plus the block stores' overrun.
  char* d = room(6 * text.size() + kOverrun + 2);
  *d++ = '"';
  d = escape_into(d, text.data(), text.data() + text.size());
  *d++ = '"';
  advance_to(d);
}

void JsonWriter::hand_over() {
  sink_->take(std::string_view(out_.data(), used_));
  used_ = 0;
  start_ = 0;
}

// Writes straight into the string's own growth, so long texts are not filled twice; pieces
// keep the worst-case room bounded, and let a sink take the text as it grows.
void JsonWriter::long_string(std::string_view text) {
  *room(1) = '"';
  ++used_;
  while (!text.empty()) {
    if (sink_ != nullptr && used_ >= kSinkPiece) hand_over();
    const std::size_t piece = std::min(text.size(), kEscapePiece);
    const std::size_t old_size = used_;
    out_.resize_and_overwrite(old_size + 6 * piece + kOverrun, [&](char* buffer, std::size_t) {
      char* end = escape_into(buffer + old_size, text.data(), text.data() + piece);
      return static_cast<std::size_t>(end - buffer);
    });
    used_ = out_.size();
    text.remove_prefix(piece);
  }
  *room(1) = '"';
  ++used_;
}

// A held string's bytes: a short one is in the value's own word; a longer one has at least
// 16 readable bytes, so below 16 bytes it is checked and copied as one block. Either is
// written here, after `prefix` and before `suffix` (0 for none), when it needs no escape.
[[gnu::always_inline]] inline void JsonWriter::held_string(const JsonValue& text, char prefix,
                                                           char suffix) {
  const std::size_t before = prefix != 0 ? 1 : 0;
  const std::size_t after = suffix != 0 ? 1 : 0;
  if (text.holds(JsonValue::Tag::ShortString)) {
    const std::size_t n = text.short_length();
    if (text.is_plain_short_string()) {
      char* d = room(13);
      d[0] = prefix;
      d += before;
      d[0] = '"';
      std::memcpy(d + 1, &text.bits_, 8);
      d[n + 1] = '"';
      d[n + 2] = suffix;
      used_ += before + n + 2 + after;
      return;
    }
  } else if constexpr (byte_chunk::kVector) {
    const std::string_view view = text.as_string();
    const std::size_t n = view.size();
    if (n < 16) {
      const byte_chunk::Chunk x = byte_chunk::load(view.data());
      if ((byte_chunk::escape_mask(x) & ((1u << n) - 1)) == 0) {
        char* d = room(20);
        d[0] = prefix;
        d += before;
        d[0] = '"';
        byte_chunk::store(d + 1, x);
        d[n + 1] = '"';
        d[n + 2] = suffix;
        used_ += before + n + 2 + after;
        return;
      }
    }
  }
  if (prefix != 0) {
    *room(1) = prefix;
    ++used_;
  }
  if (text.is_plain_heap_string()) {
    plain_string(text.as_string(), suffix);
    return;
  }
  escaped_string(text.as_string(), suffix);
}

// A long string that needs no escape is copied as it is; with a sink, one of a piece's
// size or more goes to the sink straight from the value, without a copy.
void JsonWriter::plain_string(std::string_view text, char suffix) {
  if (sink_ != nullptr && text.size() >= kSinkPiece) {
    *room(1) = '"';
    ++used_;
    hand_over();
    sink_->take(text);
  } else {
    char* d = room(text.size() + 1);
    *d++ = '"';
    advance_to(std::copy(text.begin(), text.end(), d));
  }
  char* d = room(2);
  *d++ = '"';
  if (suffix != 0) *d++ = suffix;
  advance_to(d);
}

void JsonWriter::escaped_string(std::string_view text, char suffix) {
  string(text);
  if (suffix != 0) {
    *room(1) = suffix;
    ++used_;
  }
}

void JsonWriter::value(const JsonValue& value) {
  any_value(value);
}

// Dispatches on the value's tag; inline integers are written from their bits. Inlined in
// the container loops, so a scalar item costs no call.
[[gnu::always_inline]] inline void JsonWriter::any_value(const JsonValue& value) {
  using Tag = JsonValue::Tag;
  if (!value.is_boxed()) {
    number(value.as_double());
    return;
  }
  switch (value.tag()) {
    case Tag::Null:
      std::memcpy(room(4), "null", 4);
      used_ += 4;
      return;
    case Tag::Bool:
      if (value.as_bool()) {
        std::memcpy(room(4), "true", 4);
        used_ += 4;
      } else {
        std::memcpy(room(5), "false", 5);
        used_ += 5;
      }
      return;
    case Tag::Int:
      number(static_cast<std::int64_t>(value.bits_ << 16) >> 16);
      return;
    case Tag::BigInt:
      if (value.kind() == JsonValue::Kind::Unsigned) {
        advance_to(write_decimal(value.as_unsigned(), room(24)));
      } else {
        number(value.as_signed());
      }
      return;
    case Tag::HeapString:
    case Tag::ShortString:
      held_string(value, 0, 0);
      return;
    case Tag::Array:
      array(value.as_array());
      return;
    case Tag::Object:
      object(value.as_object());
      return;
  }
}

void JsonWriter::array(std::span<const JsonValue> items) {
  *room(1) = '[';
  ++used_;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) {
      *room(1) = ',';
      ++used_;
    }
    any_value(items[i]);
  }
  *room(1) = ']';
  ++used_;
}

// `prefix` (0 for none), then `key` quoted and a colon at `t`, when the key is a short
// string without escapes (11 bytes of room); nullptr otherwise.
[[gnu::always_inline]] inline char* JsonWriter::plain_short_key(const JsonValue& key, char prefix,
                                                                char* t) {
  if (!key.is_plain_short_string()) return nullptr;
  const std::size_t n = key.short_length();
  t[0] = prefix;
  t += prefix != 0 ? 1 : 0;
  t[0] = '"';
  std::memcpy(t + 1, &key.bits_, 8);
  t[n + 1] = '"';
  t[n + 2] = ':';
  return t + n + 3;
}

// `value` at `t` when it is a double, an inline integer, null, a boolean or a short string
// without escapes (kMaxDoubleText bytes of room); nullptr otherwise.
[[gnu::always_inline]] inline char* JsonWriter::small_scalar(const JsonValue& value, char* t) {
  using Tag = JsonValue::Tag;
  if (!value.is_boxed()) return write_double(std::bit_cast<double>(value.bits_), t);
  switch (value.tag()) {
    case Tag::Null:
      std::memcpy(t, "null", 4);
      return t + 4;
    case Tag::Bool:
      if ((value.bits_ & 1) != 0) {
        std::memcpy(t, "true", 4);
        return t + 4;
      }
      std::memcpy(t, "false", 5);
      return t + 5;
    case Tag::Int: {
      const std::int64_t n = static_cast<std::int64_t>(value.bits_ << 16) >> 16;
      if (n >= 0) return write_decimal(static_cast<std::uint64_t>(n), t);
      *t++ = '-';
      return write_decimal(0 - static_cast<std::uint64_t>(n), t);
    }
    case Tag::ShortString: {
      if ((value.bits_ & JsonValue::kShortPlainBit) == 0) return nullptr;
      const std::size_t n = value.short_length();
      t[0] = '"';
      std::memcpy(t + 1, &value.bits_, 8);
      t[n + 1] = '"';
      return t + n + 2;
    }
    default:
      return nullptr;
  }
}

// A member with a short plain key and a small scalar value takes one room check.
void JsonWriter::object(std::span<const JsonValue::Member> members) {
  constexpr std::size_t kMemberRoom = 11 + kMaxDoubleText;
  *room(1) = '{';
  ++used_;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const char prefix = i != 0 ? ',' : 0;
    char* after_key = plain_short_key(members[i].key, prefix, room(kMemberRoom));
    if (after_key == nullptr) {
      held_string(members[i].key, prefix, ':');
      any_value(members[i].value);
      continue;
    }
    char* end = small_scalar(members[i].value, after_key);
    if (end != nullptr) {
      advance_to(end);
      continue;
    }
    advance_to(after_key);
    any_value(members[i].value);
  }
  *room(1) = '}';
  ++used_;
}

void write_json(const JsonValue& value, std::string& out, JsonSink* sink) {
  JsonWriter(out, sink).value(value);
}

std::string to_json(const JsonValue& value) {
  std::string out;
  write_json(value, out);
  return out;
}

void write_json_string(std::string_view text, std::string& out) {
  JsonWriter(out).string(text);
}

void write_json_double(double d, std::string& out) {
  JsonWriter(out).number(d);
}

}  // namespace tarnwick
