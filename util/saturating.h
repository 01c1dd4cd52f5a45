// Saturating arithmetic for offsets and sizes. Values read from damaged files may be anything:
// a sum or product that would wrap stays at the largest value instead, which every caller reads
// as "unknown" or "past the end".
#pragma once

#include <cstdint>

namespace WoxLib {

constexpr uint64_t SatAdd(uint64_t a, uint64_t b) { return a > ~uint64_t{0} - b ? ~uint64_t{0} : a + b; }

constexpr uint64_t SatMul(uint64_t a, uint64_t b) { return a != 0 && b > ~uint64_t{0} / a ? ~uint64_t{0} : a * b; }

}  // namespace WoxLib
