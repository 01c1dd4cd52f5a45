// Unsigned128: a 128-bit unsigned integer, low 64 bits first (GUIDs, 128-bit fields).
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace WoxLib {

class Unsigned128 {
public:
    uint64_t lo = 0;
    uint64_t hi = 0;

    constexpr Unsigned128() = default;
    constexpr Unsigned128(uint64_t low) : lo(low) {}
    constexpr Unsigned128(uint64_t high, uint64_t low) : lo(low), hi(high) {}

    friend constexpr bool operator==(const Unsigned128& a, const Unsigned128& b) {
        return a.hi == b.hi && a.lo == b.lo;
    }
    friend constexpr std::strong_ordering operator<=>(const Unsigned128& a, const Unsigned128& b) {
        if (a.hi != b.hi)
            return a.hi <=> b.hi;
        return a.lo <=> b.lo;
    }

    // The quotient by the divisor; the remainder is stored. Value = quotient * divisor +
    // remainder. A zero divisor gives the quotient 0 and the value as remainder.
    Unsigned128 DivideBy(const Unsigned128& divisor, Unsigned128& remainder) const;

    // The value in the radix (2-36, digits 0-9 then A-Z), most significant first;
    // 0 gives "0" whatever the radix, another radix gives "(invalid radix)".
    std::string FormatRadix(uint32_t radix) const;
};

}  // namespace WoxLib
