#include "json_canonical/shortest_decimal.h"

#include <array>
#include <bit>

#include "base/decimal_digits.h"

namespace tarnwick {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr int kMostDecimals = 27;  // 5^27 < 2^63

constexpr std::array<std::uint64_t, kMostDecimals + 1> kPowersOfFive = [] {
  std::array<std::uint64_t, kMostDecimals + 1> powers{};
  powers[0] = 1;
  for (int i = 1; i <= kMostDecimals; ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

// Whether the writer lays out the digits of `value` × 10^-decimals plainly, as they stand
// here: a whole part of at most 16 digits, or below 1 with at most four zeros after the
// point (with more the writer uses the exponent form).
bool laid_out_plainly(std::uint64_t value, int decimals) {
  if (decimals >= 20) return false;
  if (value >= kPowersOfTen[decimals]) {
    const std::uint64_t whole = value / kPowersOfTen[decimals];
    return whole < kPowersOfTen[16];
  }
  return decimals <= 5 || value >= kPowersOfTen[decimals - 5];
}

}  // namespace

// With the double as m·2^q (m of 53 bits) and the decimal as V·10^-k, both are compared
// after multiplying by 10^k·2^(1+a), a chosen so that every side is a whole number:
// V becomes 2V·2^a, the double 4m·5^k·2^(b+1) (b - a = q - 2 + k), and the bounds of its
// rounding interval (4m - 2 or, at the bottom of a binade, 4m - 1, and 4m + 2) alike. Half
// a unit of V's last digit is then 2^a. V reads as the double when it lies inside the
// interval (past a bound, the next double is tried once); its digits are the nearest of
// their length when it is less than half a unit from the double; no shorter digits read
// back when the multiples of 10 next to V (below and above it) lie outside the interval.
// Ties and bounds are left to the writer.
bool is_written_plain_decimal(std::uint64_t value, int decimals, double magnitude) {
  if (value % 10 == 0 || decimals < 1 || decimals > kMostDecimals ||
      !laid_out_plainly(value, decimals)) {
    return false;
  }
  const Wide five = kPowersOfFive[static_cast<std::size_t>(decimals)];
  auto bits = std::bit_cast<std::uint64_t>(magnitude);
  for (int tries = 0; tries < 2; ++tries) {
    const int biased_exponent = static_cast<int>(bits >> 52);
    if (biased_exponent == 0 || biased_exponent >= 0x7ff) return false;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m4 = (fraction | (std::uint64_t{1} << 52)) << 2;
    const int shift = biased_exponent - 1075 - 2 + decimals;
    const int a = shift < 0 ? -shift : 0;
    const int b = shift > 0 ? shift : 0;
    // 2V < 2^65 and (4m + 2)·5^k < 2^118: both sides stay below 2^128.
    if (a > 62 || b > 8) return false;
    const Wide step = five << (b + 1);
    const Wide exact = Wide{m4} * step;
    const Wide high = exact + 2 * step;
    const Wide low = exact - (fraction == 0 && biased_exponent > 1 ? step : 2 * step);
    const Wide text = Wide{value} << (a + 1);
    if (text < low || text > high) {
      bits += text < low ? ~std::uint64_t{0} : 1;  // the double below or above
      continue;
    }
    if (text == low || text == high) return false;
    const Wide distance = text > exact ? text - exact : exact - text;
    if (distance >= Wide{1} << a) return false;
    const Wide below = Wide{value - value % 10} << (a + 1);
    const Wide above = below + (Wide{10} << (a + 1));
    return below < low && above > high;
  }
  return false;
}

}  // namespace tarnwick
