/*
 * Checks decoders that turn fixed byte sequences into integers and floating point numbers, and a
 * 128-bit unsigned integer with its division, text form and ordering. Most tests walk a table of
 * inputs and exact results. The float tables also fix what happens to encodings outside the normal
 * range, which mostly come back as zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "util/byte_decoders.h"
#include "util/unsigned128.h"

using namespace WoxLib;

TEST(ByteDecoders, UInt64BE) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(DecodeUInt64BE(bytes), 0x0102030405060708ull);
    // Bytes of 0x80 and above would spoil the higher ones if they were sign-extended before being
    // combined.
    const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(DecodeUInt64BE(ones), 0xFFFFFFFFFFFFFFFEull);
}

TEST(ByteDecoders, Float32) {
    struct Case {
        uint8_t be[4];
        float value;
    };
    // The last row traced: BE 20 00 00 has the sign set, exponent 124 - 127 = -3 and fraction
    // 1.25, so it is -1.25 / 8 = -0.15625.
    const Case cases[] = {
        {{0x3F, 0x80, 0x00, 0x00}, 1.0f},
        {{0xC0, 0x00, 0x00, 0x00}, -2.0f},
        {{0x00, 0x00, 0x00, 0x01}, 0.0f},    // subnormal
        {{0x80, 0x00, 0x00, 0x00}, 0.0f},    // negative zero
        {{0x7F, 0x80, 0x00, 0x00}, 0.0f},    // infinity
        {{0xFF, 0xC0, 0x00, 0x00}, 0.0f},    // not a number
        {{0x00, 0x80, 0x00, 0x00}, std::numeric_limits<float>::min()},
        {{0x7F, 0x7F, 0xFF, 0xFF}, std::numeric_limits<float>::max()},
        {{0x47, 0x2C, 0x44, 0x00}, 44100.0f},
        {{0xBE, 0x20, 0x00, 0x00}, -0.15625f},
    };
    for (const Case& c : cases) {
        // The same value with its bytes reversed, so one table serves both byte orders.
        const uint8_t le[4] = {c.be[3], c.be[2], c.be[1], c.be[0]};
        EXPECT_EQ(DecodeFloat32BE(c.be), c.value);
        EXPECT_EQ(DecodeFloat32LE(le), c.value);
        // -0.0 compares equal to 0.0, so the checks above cannot tell them apart; only the sign
        // bit shows that negative zero became +0.
        EXPECT_FALSE(std::signbit(DecodeFloat32BE(c.be)) && c.value == 0) << "zero must be +0";
    }
}

TEST(ByteDecoders, Float64MatchesTheMachineForNormals) {
    // The last two samples are the smallest and largest normal doubles, the edges of the range in
    // which decoding must be exact.
    const double samples[] = {1.0, 0.5, -2.0, 29.97002997002997, 1e300, -1e-300,
                              std::numeric_limits<double>::min(), std::numeric_limits<double>::max()};
    for (double d : samples) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        uint8_t be[8];
        // Shifting takes the top byte first (i = 0 shifts by 56), so the array is big-endian
        // whatever the byte order of the machine.
        for (int i = 0; i < 8; ++i)
            be[i] = uint8_t(bits >> (56 - 8 * i));
        EXPECT_EQ(DecodeFloat64BE(be), d);
    }
    // Written out by hand, these do not depend on how the machine stores a double.
    const uint8_t one[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    const uint8_t half[] = {0x3F, 0xE0, 0, 0, 0, 0, 0, 0};
    const uint8_t subnormal[] = {0, 0, 0, 0, 0, 0, 0, 1};
    const uint8_t infinity[] = {0x7F, 0xF0, 0, 0, 0, 0, 0, 0};
    const uint8_t nan[] = {0xFF, 0xF8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(DecodeFloat64BE(one), 1.0);
    EXPECT_EQ(DecodeFloat64BE(half), 0.5);
    EXPECT_EQ(DecodeFloat64BE(subnormal), 0.0);
    EXPECT_EQ(DecodeFloat64BE(infinity), 0.0);
    EXPECT_EQ(DecodeFloat64BE(nan), 0.0);
}

// Two bytes hold the sign and an exponent biased by 16383, eight hold the mantissa with its
// integer bit on top. 40 0E is 16398, so 2^15; the mantissa begins with AC44 = 44100, which counts
// as 44100 / 2^15, and the product is 44100.
TEST(ByteDecoders, Float80) {
    struct Case {
        uint8_t bytes[10];
        double value;
    };
    // 2^128 would fit a double; infinity is expected because the power of two is already out of
    // range in single precision.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000.0},
        {{0xC0, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, -48000.0},
        {{0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0.5},
        {{0x3F, 0xFE, 0x00, 0, 0, 0, 0, 0, 0, 0}, 0.5},  // integer bit ignored
        {{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0.0},
        {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        // The power of two is single precision: 2^127 and 2^-127 hold, beyond does not.
        {{0x40, 0x7E, 0x80, 0, 0, 0, 0, 0, 0, 0}, std::ldexp(1.0, 127)},
        {{0x40, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}, inf},
        {{0x3F, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0}, std::ldexp(1.0, -127)},
        {{0x3F, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFloat80BE(c.bytes), c.value);
}

TEST(Unsigned128, DivideBy) {
    struct Case {
        Unsigned128 value, divisor, quotient, remainder;
    };
    // The two-argument constructor takes the high half first, so this is 2^128 - 1 and
    // Unsigned128(1, 0) is 2^64.
    const Unsigned128 max(~0ull, ~0ull);
    const Case cases[] = {
        {Unsigned128(1, 0), 10, 1844674407370955161ull, 6},
        {5, 7, 0, 5},
        {7, 7, 1, 0},
        {max, 1, max, 0},
        {max, max, 1, 0},
        {max, Unsigned128(1ull << 63, 0), 1, Unsigned128(~0ull >> 1, ~0ull)},  // divisor above 2^127
        {max, Unsigned128(1, 0), Unsigned128(0, ~0ull), Unsigned128(0, ~0ull)},
        {max, 0, 0, max},  // a zero divisor divides nothing
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a division that leaves the remainder
        // unwritten is noticed.
        Unsigned128 remainder(123);
        const Unsigned128 quotient = c.value.DivideBy(c.divisor, remainder);
        EXPECT_EQ(quotient, c.quotient) << c.value.FormatRadix(16) << " / " << c.divisor.FormatRadix(16);
        EXPECT_EQ(remainder, c.remainder) << c.value.FormatRadix(16) << " / " << c.divisor.FormatRadix(16);
    }
}

TEST(Unsigned128, FormatRadix) {
    struct Case {
        Unsigned128 value;
        uint32_t radix;
        const char* text;
    };
    const Unsigned128 max(~0ull, ~0ull);
    // Zero gives "0" before the radix matters, even for 1 or 1000; other values need a radix from
    // 2 to 36. Leading zeros are dropped, as in the row that starts with 0x0011.
    const Case cases[] = {
        {255, 16, "FF"},
        {255, 2, "11111111"},
        {0, 1, "0"},
        {0, 1000, "0"},
        {5, 1, "(invalid radix)"},
        {5, 37, "(invalid radix)"},
        {5, 0, "(invalid radix)"},
        {35, 36, "Z"},
        {36, 36, "10"},
        {max, 10, "340282366920938463463374607431768211455"},
        {max, 16, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {Unsigned128(0x0011223344556677ull, 0x8899AABBCCDDEEFFull), 16, "112233445566778899AABBCCDDEEFF"},
        {Unsigned128(1, 0), 10, "18446744073709551616"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.FormatRadix(c.radix), c.text);
    // The longest text there is: one digit for each of the 128 bits.
    EXPECT_EQ(max.FormatRadix(2), std::string(128, '1'));
}

TEST(Unsigned128, Ordering) {
    // The low halves alone would order both pairs the other way round, so the high half has to
    // decide first.
    EXPECT_LT(Unsigned128(0, ~0ull), Unsigned128(1, 0));
    EXPECT_GT(Unsigned128(2, 0), Unsigned128(1, ~0ull));
    EXPECT_EQ(Unsigned128(3), Unsigned128(0, 3));
}
