// Plain decimals, as they come (a text of digits with a point) or made from a double's
// written text with its digits moved: the rounding test may say a text is written as it
// stands only when the writer writes the value read from it so, a guess a step off that
// value gives the same answer, and the scan's decision is the writer's.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json_canonical/shortest_decimal.h"
#include "json_canonical/written_form_scan.h"

namespace {

// The digits of a plain decimal without its point, the count after it; false when `text`
// is not one ([-]digits.digits, no leading zero but a single "0") or has over 19 digits.
bool plain_decimal(std::string_view text, std::uint64_t& value, int& decimals) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == 0 || point == std::string_view::npos || point + 1 == text.size()) return false;
  if (text[0] == '0' && point != 1) return false;
  if (text.size() > 20) return false;
  value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  decimals = static_cast<int>(text.size() - point - 1);
  return true;
}

void check(const std::string& text) {
  std::uint64_t value = 0;
  int decimals = 0;
  if (!plain_decimal(text, value, decimals)) return;
  const auto read = tarnwick::read_json(text);
  if (!read) std::abort();
  const bool by_writer = tarnwick::to_json(*read) == text;
  const std::string_view digits = text[0] == '-' ? std::string_view(text).substr(1) : text;
  double magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const bool by_rounding = tarnwick::is_written_plain_decimal(value, decimals, magnitude);
  if (by_rounding && !by_writer) std::abort();
  // A guess a step off the double gives the same answer.
  for (const double near : {std::nextafter(magnitude, 0.0), std::nextafter(magnitude, 1e300)}) {
    if (tarnwick::is_written_plain_decimal(value, decimals, near) != by_rounding) std::abort();
  }
  const std::string followed = text + ",";
  std::string scratch;
  const bool by_scan =
      tarnwick::number_as_written(followed.data(), followed.data() + followed.size(), scratch);
  if (by_scan != by_writer) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char first = static_cast<char>(data[0]);
  if (first == '-' || (first >= '0' && first <= '9')) {
    check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
  }
  // Otherwise: a double's bits, its written text, then moves of its last digit.
  if (size < 9) return 0;
  std::uint64_t bits = 0;
  std::memcpy(&bits, data + 1, 8);
  const double d = std::bit_cast<double>(bits);
  if (!std::isfinite(d)) return 0;
  std::string written;
  tarnwick::write_json_double(d, written);
  check(written);
  for (std::size_t i = 9; i < size; ++i) {
    const auto move = static_cast<std::int8_t>(data[i]);
    std::string text = written;
    if (move >= -9 && move <= 9) {
      const int digit = text.back() - '0' + move;
      if (digit < 0 || digit > 9) continue;
      text.back() = static_cast<char>('0' + digit);
    } else if (move > 9) {
      text.push_back(static_cast<char>('0' + move % 10));
    } else if (text.size() > 2 && text[text.size() - 2] != '.') {
      text.pop_back();
    }
    check(text);
  }
  return 0;
}
