#pragma once

// Powers of ten and decimal digits, for the code that reads and writes numbers.

#include <array>
#include <bit>
#include <cstdint>

namespace tarnwick {

/// 10^i for i from 0 to 19: every power of ten a 64-bit unsigned integer holds.
inline constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

/// 10^i as doubles for i from 0 to 22: every power of ten a double holds exactly, so a
/// product or quotient with an exact operand is one correctly rounded operation.
inline constexpr std::array<double, 23> kExactPowersOfTen = [] {
  std::array<double, 23> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

/// The decimal digits of 00 to 99, two bytes each.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

/// The count (0 to 8) of leading ASCII digits in the 8 bytes of `word`, read in text order.
/// A byte above '9' + 6 carries into the next one, which is past the first non-digit.
inline int digit_run(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
  constexpr std::uint64_t kZeros = 0x3030303030303030u;
  const std::uint64_t other =
      ((word & kHigh) ^ kZeros) | (((word + 0x0606060606060606u) & kHigh) ^ kZeros);
  return other == 0 ? 8 : std::countr_zero(other) / 8;
}

/// The value of the first `n` (1 to 8) bytes of `word`, ASCII digits in text order: the
/// digits are moved to the top so the bytes below read as leading zeros, then pairs, quads
/// and halves are combined.
inline std::uint64_t digits_value(std::uint64_t word, int n) {
  std::uint64_t v = (word & 0x0F0F0F0F0F0F0F0Fu) << (8 * (8 - n));
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

}  // namespace tarnwick
