// Saturating arithmetic for offsets and sizes. Values read from damaged files may be anything:
// a sum or product that would wrap stays at the largest value instead, which every caller reads
// as "unknown" or "past the end".
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace WoxLib {

constexpr uint64_t SatAdd(uint64_t a, uint64_t b) { return a > ~uint64_t{0} - b ? ~uint64_t{0} : a + b; }

constexpr uint64_t SatMul(uint64_t a, uint64_t b) { return a != 0 && b > ~uint64_t{0} / a ? ~uint64_t{0} : a * b; }

// A floating value converted to an integer type the way a cast does (toward zero), but defined for
// every input: converting a value the type cannot hold is undefined behaviour, and durations, rates
// and sizes computed from a damaged file reach any magnitude. NaN gives 0, a value below the
// type's range its minimum, one above it its maximum.
template <typename Int>
constexpr Int SatFloatTo(double value) {
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
    using Limits = std::numeric_limits<Int>;
    // Both bounds are powers of two (or 0), so they are exact in a double: the minimum itself and
    // one past the maximum.
    constexpr double low = static_cast<double>(Limits::min());
    constexpr double pastHigh = static_cast<double>(Limits::max() / 2 + 1) * 2.0;
    if (value != value) return 0;
    if (value <= low) return Limits::min();
    if (value >= pastHigh) return Limits::max();
    return static_cast<Int>(value);
}

// The same, rounded to the nearest integer first, halves away from zero (as std::lround).
template <typename Int>
inline Int SatRoundTo(double value) {
    return SatFloatTo<Int>(std::round(value));
}

}  // namespace WoxLib
