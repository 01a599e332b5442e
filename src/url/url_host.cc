#include "url/url_host.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "idna/idna.h"
#include "url/percent_encoding.h"

namespace tarnwick {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Forbidden host code points, C0 controls, % and DEL.
bool is_forbidden_domain_code_point(char32_t c) {
  switch (c) {
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
    case 0x7F:
      return true;
    default:
      return c <= 0x1F;
  }
}

// ----- IPv6

// Reads the dotted IPv4 tail of an IPv6 address into pieces 6 and 7.
bool parse_ipv4_in_ipv6(std::u32string_view input, std::size_t& pointer, Ipv6Address& address,
                        std::size_t& piece) {
  if (piece > 6) return false;
  int numbers_seen = 0;
  while (pointer < input.size()) {
    if (numbers_seen > 0) {
      if (input[pointer] != '.' || numbers_seen >= 4) return false;
      ++pointer;
    }
    if (pointer >= input.size() || !is_ascii_digit(input[pointer])) return false;
    std::optional<unsigned> value;
    while (pointer < input.size() && is_ascii_digit(input[pointer])) {
      const unsigned digit = input[pointer] - '0';
      if (!value) {
        value = digit;
      } else if (*value == 0) {
        return false;
      } else {
        value = *value * 10 + digit;
      }
      if (*value > 255) return false;
      ++pointer;
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : 0; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    pointer = 2;
    compress = ++piece;
  }
  while (pointer < input.size()) {
    if (piece == 8) return std::nullopt;
    if (input[pointer] == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && pointer < input.size() && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + hex_digit_value(input[pointer]);
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (!parse_ipv4_in_ipv6(input, pointer, address, piece)) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (pointer >= input.size()) return std::nullopt;
    } else if (pointer < input.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best) {
      best = end - i;
      compress = i;
    }
    i = end == i ? i + 1 : end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xF;
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out.push_back(kHex[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ----- IPv4

// An IPv4 number: decimal, octal after a leading 0, hexadecimal after 0x. Values past 2^32
// saturate, which is as good as their exact value for every later check.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const char32_t code = static_cast<unsigned char>(c);
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(code)) {
      digit = hex_digit_value(code);
    } else if (is_ascii_digit(code) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', start)) {
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  const bool digits =
      !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
  return digits || parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with more than four parts");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return fail("invalid IPv4 address part");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("IPv4 address part out of range");
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("IPv4 address out of range");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
         std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
}

// ----- domains

bool needs_unicode_processing(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  for (std::string_view label : split_dots(domain)) {
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
  }
  return false;
}

Result<std::string> domain_of(std::string_view decoded) {
  std::string ascii;
  if (needs_unicode_processing(decoded)) {
    auto mapped = domain_to_ascii(decode_utf8(decoded));
    if (!mapped) return mapped;
    ascii = std::move(*mapped);
  } else {
    // For ASCII without "xn--" labels, UTS #46 comes down to lower-casing.
    ascii.assign(decoded);
    for (char& c : ascii) c = to_ascii_lower(c);
    if (ascii.empty()) return fail("empty host");
  }
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail("forbidden code point in host");
    }
  }
  return ascii;
}

}  // namespace

Result<std::string> parse_host(std::u32string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return fail("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail("invalid IPv6 address");
    return serialize_ipv6(*address);
  }
  auto domain = domain_of(percent_decode(encode_utf8(input)));
  if (!domain) return domain;
  if (ends_in_a_number(*domain)) return parse_ipv4(*domain);
  return domain;
}

Result<std::string> parse_host(std::string_view input) {
  return parse_host(decode_utf8(input));
}

}  // namespace tarnwick
