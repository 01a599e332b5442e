#include "json/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/json_scan.h"

namespace tarnwick {

namespace {

// How far escape_into's block stores may reach beyond the escaped text.
constexpr std::size_t kOverrun = 32;

// Texts longer than this are written straight into the string's growth.
constexpr std::size_t kLongText = 256;

// Longest input piece escaped in one go; bounds the room reserved ahead (6 bytes per byte).
constexpr std::size_t kEscapePiece = std::size_t{1} << 16;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Whether any of the 8 bytes in `x` needs escaping: below 0x20, a quote or a backslash.
bool word_needs_escape(std::uint64_t x) {
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
  const std::uint64_t control = (x - kOnes * 0x20) & ~x & kHighBits;
  return (control | has_zero(x ^ (kOnes * '"')) | has_zero(x ^ (kOnes * '\\'))) != 0;
}

// Copies a text of kHalf to 2 * kHalf bytes with two overlapping loads when none of its
// bytes needs escaping; false otherwise.
template <std::size_t kHalf>
bool copy_two_words(char*& d, const char* p, std::size_t n) {
  // The words start as 'a' bytes so that unloaded bytes never count as escapes.
  std::uint64_t low = kOnes * 'a';
  std::uint64_t high = kOnes * 'a';
  std::memcpy(&low, p, kHalf);
  std::memcpy(&high, p + n - kHalf, kHalf);
  if (word_needs_escape(low) || word_needs_escape(high)) return false;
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
  const json_scan::Cursor done = json_scan::escape_blocks(p, end, d);
  p = done.in;
  d = done.out;
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (json_scan::kWriteEscape[c]) {
      d = json_scan::write_escape(d, c);
    } else {
      *d++ = static_cast<char>(c);
    }
  }
  return d;
}

// Room for the significant digits: 17 at most, plus the block copies' reach.
constexpr std::size_t kDigitsRoom = 40;

// Lays out the shortest round-trip digits of a finite non-zero `d` (from scientific
// notation) as plain decimal or exponent form by their count and decimal exponent.
// Lays out `n` significant digits whose value is 0.digits * 10^kk.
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
bool short_decimal_digits(double a, char* digits, int& n, int& kk) {
  static constexpr double kPowers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  constexpr double kLimit = 1125899906842624.0;  // 2^50
  for (int k = 0; k < 9; ++k) {
    const double scaled = a * kPowers[k];
    if (scaled >= kLimit) return false;
    const auto m = static_cast<std::uint64_t>(scaled + 0.5);
    if (m == 0 || static_cast<double>(m) / kPowers[k] != a) continue;
    n = static_cast<int>(std::to_chars(digits, digits + 24, m).ptr - digits);
    kk = n - k;
    return true;
  }
  return false;
}

// The shortest round-trip digits from the scientific form, then the layout.
char* write_finite_double(double d, char* t) {
  if (d < 0) *t++ = '-';
  char digits[kDigitsRoom];
  int n = 0;
  int kk = 0;
  if (short_decimal_digits(std::fabs(d), digits, n, kk)) return lay_out_digits(digits, n, kk, t);
  char scientific[32];
  const auto printed = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(d),
                                     std::chars_format::scientific);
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
  advance_to(std::to_chars(t, t + 24, n).ptr);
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
// written here when it needs no escape.
[[gnu::always_inline]] inline void JsonWriter::held_string(const JsonValue& text, char suffix) {
  if (text.holds(JsonValue::Tag::ShortString)) {
    const std::size_t n = (text.bits_ >> 40) & 0xFF;
    // The bytes past the text count as plain 'a' bytes.
    const std::uint64_t past = n == 0 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (64 - 8 * n));
    if (!word_needs_escape((text.bits_ & ~past) | (past & (kOnes * 'a')))) {
      char* d = room(12);
      d[0] = '"';
      std::memcpy(d + 1, &text.bits_, 8);
      d[n + 1] = '"';
      d[n + 2] = suffix;
      used_ += n + 2 + (suffix != 0 ? 1 : 0);
      return;
    }
  } else if constexpr (json_scan::kVector) {
    const std::string_view view = text.as_string();
    const std::size_t n = view.size();
    if (n < 16) {
      const json_scan::Chunk x = json_scan::load(view.data());
      if ((json_scan::escape_mask(x) & ((1u << n) - 1)) == 0) {
        char* d = room(19);
        d[0] = '"';
        json_scan::store(d + 1, x);
        d[n + 1] = '"';
        d[n + 2] = suffix;
        used_ += n + 2 + (suffix != 0 ? 1 : 0);
        return;
      }
    }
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
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      std::memcpy(room(4), "null", 4);
      used_ += 4;
      return;
    case JsonValue::Kind::Bool:
      if (value.as_bool()) {
        std::memcpy(room(4), "true", 4);
        used_ += 4;
      } else {
        std::memcpy(room(5), "false", 5);
        used_ += 5;
      }
      return;
    case JsonValue::Kind::Unsigned: {
      char* t = room(24);
      advance_to(std::to_chars(t, t + 24, value.as_unsigned()).ptr);
      return;
    }
    case JsonValue::Kind::Signed:
      number(value.as_signed());
      return;
    case JsonValue::Kind::Double:
      number(value.as_double());
      return;
    case JsonValue::Kind::String:
      held_string(value, 0);
      return;
    case JsonValue::Kind::Array:
      array(value.as_array());
      return;
    case JsonValue::Kind::Object:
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
    value(items[i]);
  }
  *room(1) = ']';
  ++used_;
}

void JsonWriter::object(std::span<const JsonValue::Member> members) {
  *room(1) = '{';
  ++used_;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i != 0) {
      *room(1) = ',';
      ++used_;
    }
    held_string(members[i].key, ':');
    value(members[i].value);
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
