// Unsigned128: a 128-bit unsigned integer, low 64 bits first (GUIDs, 128-bit fields).
#pragma once

#include <cstdint>

namespace WoxLib {

class Unsigned128 {
public:
    uint64_t lo = 0;
    uint64_t hi = 0;

    constexpr Unsigned128() = default;
    constexpr Unsigned128(uint64_t low) : lo(low) {}
    constexpr Unsigned128(uint64_t high, uint64_t low) : lo(low), hi(high) {}
};

}  // namespace WoxLib
