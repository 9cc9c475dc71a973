// SPDX-License-Identifier: GPL-3.0-or-later
// The conversions work on the bits alone, so that they do not depend on the
// floating-point rounding mode or on the processor's 16-bit instructions.
#include "search/half_plane.h"

#include <cstring>

namespace {

constexpr std::uint32_t FLOAT_EXPONENT = 0x7f800000u;
constexpr std::uint32_t FLOAT_MANTISSA = 0x007fffffu;
constexpr std::uint32_t LARGEST_HALF_AS_FLOAT = 0x477fe000u;  // 65504
constexpr std::uint32_t SMALLEST_NORMAL_HALF_AS_FLOAT = 0x38800000u;  // 2^-14
constexpr std::uint32_t HALF_OF_SMALLEST_HALF_AS_FLOAT = 0x33000000u;  // 2^-25
// From a float's exponent bias (127) to a 16-bit float's (15), in place.
constexpr std::uint32_t REBIAS = (127u - 15u) << 23;
constexpr std::uint16_t HALF_INFINITY = 0x7c00u;
constexpr std::uint16_t HALF_QUIET_NAN = 0x7e00u;
constexpr std::uint16_t LARGEST_HALF = 0x7bffu;

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float float_of(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// value >> shift rounded to the nearest integer, ties to the even one.
std::uint32_t shift_rounded(std::uint32_t value, int shift) {
    const std::uint32_t kept = value >> shift;
    const std::uint32_t rest = value & ((1u << shift) - 1u);
    const std::uint32_t tie = 1u << (shift - 1);
    return kept + ((rest > tie || (rest == tie && (kept & 1u))) ? 1u : 0u);
}

}  // namespace

std::uint16_t float_to_half(float value) {
    const std::uint32_t bits = bits_of(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > FLOAT_EXPONENT) return sign | HALF_QUIET_NAN;
    if (magnitude == FLOAT_EXPONENT) return sign | HALF_INFINITY;
    if (magnitude >= LARGEST_HALF_AS_FLOAT) return sign | LARGEST_HALF;
    if (magnitude >= SMALLEST_NORMAL_HALF_AS_FLOAT) {
        // The exponent rebiased and the mantissa cut to 10 bits, rounded; a
        // carry out of the mantissa moves into the exponent as it should.
        return sign | static_cast<std::uint16_t>(shift_rounded(magnitude - REBIAS, 13));
    }
    if (magnitude <= HALF_OF_SMALLEST_HALF_AS_FLOAT) return sign;  // rounds to zero (a tie goes to the even zero)
    // A subnormal 16-bit float: the value in units of 2^-24. The float's
    // significand (implicit bit set) times 2^(exponent - 150) is that many
    // units times 2^(exponent - 126).
    const int exponent = static_cast<int>(magnitude >> 23);
    const std::uint32_t significand = (magnitude & FLOAT_MANTISSA) | 0x00800000u;
    return sign | static_cast<std::uint16_t>(shift_rounded(significand, 126 - exponent));
}

float half_to_float(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1fu;
    const std::uint32_t mantissa = bits & 0x3ffu;
    if (exponent == 0x1fu) return float_of(sign | FLOAT_EXPONENT | (mantissa << 13));
    if (exponent != 0) return float_of(sign | ((exponent << 23) + REBIAS) | (mantissa << 13));
    // Zero or subnormal: mantissa units of 2^-24, exact in a float.
    const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
    return sign != 0 ? -magnitude : magnitude;
}

std::vector<float> half_plane::to_floats() const {
    std::vector<float> values(bits_.size());
    for (std::size_t i = 0; i < bits_.size(); ++i) values[i] = half_to_float(bits_[i]);
    return values;
}
