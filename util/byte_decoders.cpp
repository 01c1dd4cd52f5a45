#include "util/byte_decoders.h"

namespace WoxLib {

namespace {

uint32_t Load32BE(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

uint32_t Load32LE(const uint8_t* b) {
    return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[0]);
}

// 2^exponent by repeated squaring, in the given precision; a negative exponent is taken
// as 1 / 2^-exponent, so an overflowing power gives 0 there.
template <typename Real>
Real PowerOfTwo(int exponent) {
    unsigned magnitude = exponent < 0 ? unsigned(-exponent) : unsigned(exponent);
    Real result = 1;
    Real base = 2;
    while (magnitude) {
        if (magnitude & 1)
            result *= base;
        magnitude >>= 1;
        if (magnitude)
            base *= base;
    }
    return exponent < 0 ? Real(1) / result : result;
}

float Float32FromBits(uint32_t bits) {
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0 || exponent == 0xFF)
        return 0;
    double value = (1.0 + double(fraction) / double(1u << 23)) * PowerOfTwo<double>(int(exponent) - 127);
    if (bits >> 31)
        value = -value;
    return float(value);
}

}  // namespace

uint64_t DecodeUInt64BE(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

float DecodeFloat32LE(const uint8_t* bytes) { return Float32FromBits(Load32LE(bytes)); }

float DecodeFloat32BE(const uint8_t* bytes) { return Float32FromBits(Load32BE(bytes)); }

double DecodeFloat64BE(const uint8_t* bytes) {
    const uint64_t bits = DecodeUInt64BE(bytes);
    const uint32_t exponent = uint32_t(bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    if (exponent == 0 || exponent == 0x7FF)
        return 0;
    double value = (1.0 + double(fraction) / double(uint64_t(1) << 52)) *
                   PowerOfTwo<double>(int(exponent) - 1023);
    return (bits >> 63) ? -value : value;
}

double DecodeFloat80BE(const uint8_t* bytes) {
    const uint32_t signAndExponent = (uint32_t(bytes[0]) << 8) | bytes[1];
    const uint32_t exponent = signAndExponent & 0x7FFF;
    // The explicit integer bit (top bit of the significand) is ignored.
    const uint64_t fraction = DecodeUInt64BE(bytes + 2) & ((uint64_t(1) << 63) - 1);
    if (exponent == 0 || exponent == 0x7FFF)
        return 0;
    const float power = PowerOfTwo<float>(int(exponent) - 16383);
    double value = (1.0 + double(fraction) / 9223372036854775808.0) * double(power);
    return (signAndExponent & 0x8000) ? -value : value;
}

}  // namespace WoxLib
