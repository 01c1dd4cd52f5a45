/*
 * Divides 128-bit values by long division in binary and writes them in a radix by dividing
 * repeatedly, each remainder being one digit. The helpers work on two 64-bit halves and carry bits
 * between them by hand.
 */
#include "util/unsigned128.h"

#include <algorithm>

namespace WoxLib {

namespace {

// n must be 0 to 127. Each half is shifted by less than 64, as a shift by 64 is undefined.
bool Bit(const Unsigned128& v, int n) {
    return n >= 64 ? ((v.hi >> (n - 64)) & 1) : ((v.lo >> n) & 1);
}

void SetBit(Unsigned128& v, int n) {
    if (n >= 64)
        v.hi |= uint64_t(1) << (n - 64);
    else
        v.lo |= uint64_t(1) << n;
}

Unsigned128 ShiftLeftOne(const Unsigned128& v) { return Unsigned128((v.hi << 1) | (v.lo >> 63), v.lo << 1); }

Unsigned128 Subtract(const Unsigned128& a, const Unsigned128& b) {
    const uint64_t lo = a.lo - b.lo;
    // When the low halves wrap, one is taken from the high half.
    const uint64_t borrow = a.lo < b.lo ? 1 : 0;
    return Unsigned128(a.hi - b.hi - borrow, lo);
}

}  // namespace

Unsigned128 Unsigned128::DivideBy(const Unsigned128& divisor, Unsigned128& remainder) const {
    if (divisor == Unsigned128() || *this < divisor) {
        remainder = *this;
        return Unsigned128();
    }
    Unsigned128 quotient;
    Unsigned128 partial;
    for (int n = 127; n >= 0; --n) {
        // The partial remainder stays below the divisor, so a carry out of bit 127 on the
        // shift means it now exceeds any 128-bit divisor.
        const bool carry = (partial.hi >> 63) != 0;
        partial = ShiftLeftOne(partial);
        if (Bit(*this, n))
            partial.lo |= 1;
        if (carry || !(partial < divisor)) {
            // With a carry, the lost bit 128 is made good by the subtraction wrapping modulo
            // 2^128.
            partial = Subtract(partial, divisor);
            SetBit(quotient, n);
        }
    }
    remainder = partial;
    return quotient;
}

std::string Unsigned128::FormatRadix(uint32_t radix) const {
    if (*this == Unsigned128())
        return "0";
    if (radix < 2 || radix > 36)
        return "(invalid radix)";
    std::string digits;
    Unsigned128 rest = *this;
    const Unsigned128 divisor(radix);
    // Digits come out lowest first. Radix 2 needs at most 128, so the limit of 255 cuts nothing.
    while (rest != Unsigned128() && digits.size() < 255) {
        Unsigned128 remainder;
        rest = rest.DivideBy(divisor, remainder);
        const unsigned d = unsigned(remainder.lo);
        digits.push_back(char(d < 10 ? '0' + d : 'A' + (d - 10)));
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace WoxLib
