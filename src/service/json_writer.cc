#include "service/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "service/json_scan.h"

namespace tarnwick {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The letter after the backslash for each byte that is escaped; 'u' means \u00xx.
constexpr std::array<char, 256> kEscapeLetter = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Longest input piece escaped in one go; bounds the room reserved ahead (6 bytes per byte).
constexpr std::size_t kEscapePiece = std::size_t{1} << 16;

char* write_escape(char* d, unsigned char c) {
  const char letter = kEscapeLetter[c];
  d[0] = '\\';
  d[1] = letter;
  if (letter != 'u') return d + 2;
  d[2] = '0';
  d[3] = '0';
  d[4] = kHexDigits[c >> 4];
  d[5] = kHexDigits[c & 0xF];
  return d + 6;
}

// Copies [p, end) to `d` escaped. Plain runs move 16 bytes per step, and every escape
// inside a block is handled from that block's mask; `d` needs 16 bytes of room beyond the
// escaped length.
char* escape_into(char* d, const char* p, const char* end) {
  while (end - p >= 32) {
    const json_scan::Chunk chunk = json_scan::load(p);
    json_scan::store(d, chunk);
    unsigned mask = json_scan::escape_mask(chunk);
    if (mask == 0) {
      p += 16;
      d += 16;
      continue;
    }
    // `placed` is the first input byte whose copy starts at `d`; the bytes after it up to
    // the next escape are already in place.
    const char* placed = p;
    do {
      const char* at = p + __builtin_ctz(mask);
      mask &= mask - 1;
      d += at - placed;
      d = write_escape(d, static_cast<unsigned char>(*at));
      placed = at + 1;
      json_scan::store(d, json_scan::load(placed));
    } while (mask != 0);
    d += p + 16 - placed;
    p += 16;
  }
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (json_scan::kWriteEscape[c]) {
      d = write_escape(d, c);
    } else {
      *d++ = static_cast<char>(c);
    }
  }
  return d;
}

template <typename Integer>
void write_integer(Integer n, std::string& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, result.ptr);
}

void write_value(const JsonValue& value, std::string& out) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      out.append("null");
      return;
    case JsonValue::Kind::Bool:
      out.append(value.as_bool() ? "true" : "false");
      return;
    case JsonValue::Kind::Unsigned:
      write_integer(value.as_unsigned(), out);
      return;
    case JsonValue::Kind::Signed:
      write_integer(value.as_signed(), out);
      return;
    case JsonValue::Kind::Double:
      write_json_double(value.as_double(), out);
      return;
    case JsonValue::Kind::String:
      write_json_string(value.as_string(), out);
      return;
    case JsonValue::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& item : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(item, out);
      }
      out.push_back(']');
      return;
    }
    case JsonValue::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_json_string(key, out);
        out.push_back(':');
        write_value(member, out);
      }
      out.push_back('}');
      return;
    }
  }
}

// Lays out the shortest round-trip digits of a finite non-zero `d` (from scientific
// notation) as plain decimal or exponent form by their count and decimal exponent.
void write_finite_double(double d, std::string& out) {
  char scientific[32];
  const auto printed =
      std::to_chars(scientific, scientific + sizeof scientific, d, std::chars_format::scientific);
  const char* p = scientific;
  char text[48];
  char* t = text;
  if (*p == '-') *t++ = *p++;
  char digits[24];
  int n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exponent = 0;
  std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, printed.ptr, exponent);
  const int kk = exponent + 1;  // value = 0.digits * 10^kk
  const int k = kk - n;         // value = digits * 10^k
  if (k >= 0 && kk <= 16) {
    t = std::copy(digits, digits + n, t);
    t = std::fill_n(t, k, '0');
    *t++ = '.';
    *t++ = '0';
  } else if (kk > 0 && kk <= 16) {
    t = std::copy(digits, digits + kk, t);
    *t++ = '.';
    t = std::copy(digits + kk, digits + n, t);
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
    t = std::to_chars(t, text + sizeof text, kk - 1).ptr;
  }
  out.append(text, t);
}

}  // namespace

void write_json(const JsonValue& value, std::string& out) {
  write_value(value, out);
}

std::string to_json(const JsonValue& value) {
  std::string out;
  write_value(value, out);
  return out;
}

void write_json_string(std::string_view text, std::string& out) {
  out.push_back('"');
  while (!text.empty()) {
    const std::size_t piece = std::min(text.size(), kEscapePiece);
    const std::size_t old_size = out.size();
    out.resize_and_overwrite(old_size + 6 * piece + 16, [&](char* buffer, std::size_t) {
      char* end = escape_into(buffer + old_size, text.data(), text.data() + piece);
      return static_cast<std::size_t>(end - buffer);
    });
    text.remove_prefix(piece);
  }
  out.push_back('"');
}

void write_json_double(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out.append("null");
  } else if (d == 0) {
    out.append(std::signbit(d) ? "-0.0" : "0.0");
  } else {
    write_finite_double(d, out);
  }
}

}  // namespace tarnwick
