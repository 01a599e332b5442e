#pragma once

#include <cstdint>

namespace tarnwick {

/// Whether the plain decimal `value` × 10^-`decimals` (its digits without the point, a
/// nonzero whole part or a single "0" before it; at most 19 digits) is exactly what the
/// writer writes for the positive double it reads as, told without formatting the double:
/// the decimal lies inside the double's rounding interval, its digits are the fewest that
/// do (no decimal with one digit fewer lies there) and the nearest of that many, laid out
/// plainly. `magnitude` is that double or a guess one step off it. False also where the
/// answer cannot be shown cheaply: the reader and writer then decide.
[[nodiscard]] bool is_written_plain_decimal(std::uint64_t value, int decimals, double magnitude);

}  // namespace tarnwick
