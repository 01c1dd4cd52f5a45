/*
 * Checks the saturating float-to-integer conversions against one table of inputs, where each row
 * gives the expected result for every target type at once. A loop passes each value through
 * SatFloatTo for five integer types and through SatRoundTo for the two 64-bit ones. A few checks
 * after the loop cover float arguments and use in constant expressions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "util/saturating.h"

using namespace WoxLib;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Powers of two are exact in a double, but kU64Max and kI64Max are not: converted to double they
// round up to these two values. The first input past each bound is therefore written as a power of
// two.
constexpr double kTwo64 = 18446744073709551616.0;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

}  // namespace

// Every conversion is defined: NaN gives 0, values past either end of the type its bound, and
// values in range truncate as a cast does (or round halves away from zero).
TEST(Saturating, FloatToIntegerTable) {
    struct Case {
        double value;
        // Only the 64-bit types have a rounding column; the narrower ones are checked for
        // truncation alone.
        uint64_t u64, roundU64;
        int64_t i64, roundI64;
        uint32_t u32;
        int32_t i32;
        uint8_t u8;
    };
    // For example, 255.9 truncates to 255 in every type but rounds to 256, and 256.0 is already
    // past the end of uint8_t. Rounding -0.5 gives -1 as int64_t, while uint64_t holds it at its
    // lower bound 0.
    const Case cases[] = {
        {kNaN, 0, 0, 0, 0, 0, 0, 0},
        {-kNaN, 0, 0, 0, 0, 0, 0, 0},
        {kInf, kU64Max, kU64Max, kI64Max, kI64Max, UINT32_MAX, INT32_MAX, 255},
        {-kInf, 0, 0, kI64Min, kI64Min, 0, INT32_MIN, 0},
        {0.0, 0, 0, 0, 0, 0, 0, 0},
        {-0.0, 0, 0, 0, 0, 0, 0, 0},
        {2.5, 2, 3, 2, 3, 2, 2, 2},
        {2.4999, 2, 2, 2, 2, 2, 2, 2},
        {0.5, 0, 1, 0, 1, 0, 0, 0},
        {-0.5, 0, 0, 0, -1, 0, 0, 0},
        {-2.5, 0, 0, -2, -3, 0, -2, 0},
        {-1e-300, 0, 0, 0, 0, 0, 0, 0},
        {255.9, 255, 256, 255, 256, 255, 255, 255},
        {256.0, 256, 256, 256, 256, 256, 256, 255},
        {4294967295.0, 4294967295u, 4294967295u, 4294967295, 4294967295, UINT32_MAX, INT32_MAX, 255},
        {4294967296.0, 4294967296u, 4294967296u, 4294967296, 4294967296, UINT32_MAX, INT32_MAX, 255},
        {-2147483648.0, 0, 0, -2147483648, -2147483648, 0, INT32_MIN, 0},
        {-2147483649.0, 0, 0, -2147483649, -2147483649, 0, INT32_MIN, 0},
        // The largest double below 2^63 and 2^64, and the bounds themselves.
        {std::nextafter(kTwo63, 0.0), 0x7FFFFFFFFFFFFC00u, 0x7FFFFFFFFFFFFC00u, 0x7FFFFFFFFFFFFC00,
         0x7FFFFFFFFFFFFC00, UINT32_MAX, INT32_MAX, 255},
        {kTwo63, 0x8000000000000000u, 0x8000000000000000u, kI64Max, kI64Max, UINT32_MAX, INT32_MAX, 255},
        {-kTwo63, 0, 0, kI64Min, kI64Min, 0, INT32_MIN, 0},
        {-kTwo63 * 2, 0, 0, kI64Min, kI64Min, 0, INT32_MIN, 0},
        {std::nextafter(kTwo64, 0.0), 0xFFFFFFFFFFFFF800u, 0xFFFFFFFFFFFFF800u, kI64Max, kI64Max,
         UINT32_MAX, INT32_MAX, 255},
        {kTwo64, kU64Max, kU64Max, kI64Max, kI64Max, UINT32_MAX, INT32_MAX, 255},
        {2.83853e+19, kU64Max, kU64Max, kI64Max, kI64Max, UINT32_MAX, INT32_MAX, 255},
        {1e300, kU64Max, kU64Max, kI64Max, kI64Max, UINT32_MAX, INT32_MAX, 255},
    };
    for (const Case& c : cases) {
        // Adds the input to each failure message, which otherwise shows only the two results.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SatFloatTo<uint64_t>(c.value), c.u64);
        EXPECT_EQ(SatRoundTo<uint64_t>(c.value), c.roundU64);
        EXPECT_EQ(SatFloatTo<int64_t>(c.value), c.i64);
        EXPECT_EQ(SatRoundTo<int64_t>(c.value), c.roundI64);
        EXPECT_EQ(SatFloatTo<uint32_t>(c.value), c.u32);
        EXPECT_EQ(SatFloatTo<int32_t>(c.value), c.i32);
        EXPECT_EQ(SatFloatTo<uint8_t>(c.value), c.u8);
    }
    // A float argument widens exactly: its largest finite value is past every 64-bit bound.
    EXPECT_EQ(SatFloatTo<uint64_t>(std::numeric_limits<float>::max()), kU64Max);
    EXPECT_EQ(SatFloatTo<int64_t>(-std::numeric_limits<float>::max()), kI64Min);
    // Evaluated at compile time, so both calls must be constant expressions: 1e20 lies above 2^64
    // (about 1.8e19) and gives the bound, and -3.9 loses its fraction toward zero.
    static_assert(SatFloatTo<uint64_t>(1e20) == kU64Max && SatFloatTo<int32_t>(-3.9) == -3);
}
