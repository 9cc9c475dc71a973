// SPDX-License-Identifier: GPL-3.0-or-later
// The 16-bit float conversions against the values worked out from the
// format's definition: every one of the 65536 bit patterns read, and every
// gap between neighbouring finite values rounded at its middle and just
// beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "search/half_plane.h"

namespace {

// A 16-bit float's value from its definition: sign, 5 exponent bits (bias
// 15), 10 mantissa bits; subnormal below exponent 1.
double defined_value(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1f;
    const int mantissa = bits & 0x3ff;
    const double sign = (bits & 0x8000) != 0 ? -1.0 : 1.0;
    // The all-ones exponent is reserved: a zero mantissa is an infinity of either sign, any other
    // a NaN whose sign is dropped here.
    if (exponent == 0x1f) return mantissa == 0 ? sign * INFINITY : NAN;
    // No implicit leading bit here, so the step is 2^-24 throughout: 0x0001 is 2^-24, and 0x8000
    // gives -0.0 because the sign is multiplied in.
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    // 1024 is the implicit leading bit, and 25 is the bias of 15 plus the 10 mantissa bits: 0x3c00
    // gives 1024 x 2^-10 = 1, and 0x7bff gives 2047 x 2^5 = 65504.
    return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

TEST(HalfFloat, EveryBitPatternReadsAsItsValueAndStoresBackToItself) {
    // The counter is wider than the pattern: a 16-bit one would wrap from 0xffff to 0 and the loop
    // would not end.
    for (std::uint32_t pattern = 0; pattern <= 0xffffu; ++pattern) {
        const auto bits = static_cast<std::uint16_t>(pattern);
        const double expected = defined_value(bits);
        const float read = half_to_float(bits);
        // A NaN equals nothing, itself included, so these patterns skip the comparisons below;
        // only being a NaN has to survive the round trip, not the mantissa bits.
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(read)) << std::hex << pattern;
            ASSERT_TRUE(std::isnan(half_to_float(float_to_half(read)))) << std::hex << pattern;
            continue;
        }
        ASSERT_EQ(static_cast<double>(read), expected) << std::hex << pattern;
        // 0.0 == -0.0 holds, so the comparison above cannot tell the two zeros apart.
        ASSERT_EQ(std::signbit(read), (bits & 0x8000) != 0) << std::hex << pattern;
        ASSERT_EQ(float_to_half(read), bits) << std::hex << pattern;
    }
}

TEST(HalfFloat, EveryGapRoundsToTheNearerNeighbourAndTiesToTheEvenOne) {
    // Consecutive patterns are neighbouring values, across exponent changes too. The last low is
    // 0x7bfe, which keeps high at the largest finite value and off infinity.
    for (std::uint16_t low = 0; low < 0x7bff; ++low) {
        const auto high = static_cast<std::uint16_t>(low + 1);
        const float middle = static_cast<float>(0.5 * (defined_value(low) + defined_value(high)));
        ASSERT_EQ(static_cast<double>(middle), 0.5 * (defined_value(low) + defined_value(high)));  // exact in a float
        // The pattern's lowest bit is the mantissa's: the tie between 0x3c00 and 0x3c01 goes to
        // 0x3c00, the one between 0x3c01 and 0x3c02 to 0x3c02.
        const std::uint16_t even = (low & 1) == 0 ? low : high;
        // One float step to either side must already decide the rounding, which catches a
        // conversion that drops low bits before it looks for a tie.
        const float above = std::nextafter(middle, INFINITY), below = std::nextafter(middle, 0.0f);
        for (const std::uint16_t sign : {std::uint16_t{0}, std::uint16_t{0x8000}}) {
            const float s = sign != 0 ? -1.0f : 1.0f;
            ASSERT_EQ(float_to_half(s * middle), sign | even) << std::hex << low;
            ASSERT_EQ(float_to_half(s * above), sign | high) << std::hex << low;
            ASSERT_EQ(float_to_half(s * below), sign | low) << std::hex << low;
        }
    }
}

// Finite values too large for the format stop at 65504 with their sign; only an infinite input
// gives an infinity. 65520 is the middle between 65504 and 65536, where rounding to nearest even
// would overflow.
TEST(HalfFloat, ValuesOutsideTheFiniteRange) {
    const float smallest_float = std::numeric_limits<float>::denorm_min();
    const struct {
        const char* what;
        float value;
        std::uint16_t bits;
    } cases[] = {
        {"the largest finite value", 65504.0f, 0x7bff},
        {"just below where rounding would reach infinity", std::nextafter(65520.0f, 0.0f), 0x7bff},
        {"where rounding would reach infinity", 65520.0f, 0x7bff},
        {"far beyond, positive", 1e30f, 0x7bff},
        {"far beyond, negative", -1e30f, 0xfbff},
        {"the largest float", std::numeric_limits<float>::max(), 0x7bff},
        {"infinity", INFINITY, 0x7c00},
        {"minus infinity", -INFINITY, 0xfc00},
        {"minus zero", -0.0f, 0x8000},
        {"the smallest float", smallest_float, 0x0000},
        {"half the smallest subnormal: a tie, to zero", 0x1p-25f, 0x0000},
        {"just above half the smallest subnormal", std::nextafter(0x1p-25f, 1.0f), 0x0001},
        {"one and a half smallest subnormals: a tie, to two", 0x3p-25f, 0x0002},
        {"the largest subnormal rounding up to the smallest normal", std::nextafter(0x1p-14f, 0.0f), 0x0400},
    };
    // Bit patterns are compared, not values, so that minus zero is told from zero.
    for (const auto& c : cases) EXPECT_EQ(float_to_half(c.value), c.bits) << c.what;
    EXPECT_TRUE(std::isnan(half_to_float(float_to_half(NAN))));
    EXPECT_TRUE(std::isnan(half_to_float(float_to_half(-NAN))));
}

TEST(HalfPlane, HoldsEachElementRoundedAndGivesThemBackAsFloats) {
    // Element 0 is never set, so it shows the fill value below.
    half_plane plane(5, NAN);
    ASSERT_EQ(plane.size(), 5u);
    EXPECT_FALSE(plane.empty());
    plane.set(1, 1.0f);
    plane.set(2, 1.0f + 0x1p-12f);  // a tie between 1 and 1 + 2^-10: to 1
    plane.set(3, -12.3456f);
    plane.set(4, 70000.0f);
    const std::vector<float> values = plane.to_floats();
    ASSERT_EQ(values.size(), 5u);
    EXPECT_TRUE(std::isnan(values[0]) && std::isnan(plane[0]));
    EXPECT_EQ(values[1], 1.0f);
    EXPECT_EQ(values[2], 1.0f);
    EXPECT_EQ(values[3], -12.34375f);  // the nearest: 12.3456 lies 0.0019 above 12.34375, 0.0060 below 12.3515625
    EXPECT_EQ(values[4], 65504.0f);
    // Starts at 1 because element 0 is NaN and would fail an equality check.
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(plane[i], values[i]);
    // assign replaces size and contents alike: five elements become three.
    plane.assign(3, 2.5f);
    EXPECT_EQ(plane.to_floats(), std::vector<float>(3, 2.5f));
    EXPECT_TRUE(half_plane().empty());
}

}  // namespace
