// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/sky_position_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// 864000, one full turn of right ascension.
constexpr std::int64_t TENTHS_OF_SECOND_PER_DAY = 24 * 3600 * 10;

}  // namespace

std::string sky_position_text(const sky_position& sky) {
    if (!std::isfinite(sky.ra_degrees) || !std::isfinite(sky.dec_degrees)) return "";
    // 15 degrees to the hour of right ascension.
    std::int64_t tenths = std::llround(sky.ra_degrees / 15.0 * 36000.0) % TENTHS_OF_SECOND_PER_DAY;
    // The remainder keeps the sign of a negative angle: -15 degrees gives -36000, which becomes
    // 828000, or 23h. Rounding comes before the remainder, so 359.99999 degrees shows as 0h and
    // not 24h.
    if (tenths < 0) tenths += TENTHS_OF_SECOND_PER_DAY;
    const auto hours = tenths / 36000, minutes = tenths / 600 % 60, seconds = tenths / 10 % 60, tenth = tenths % 10;

    // Rounded without its sign, which is printed apart: -0.5 degrees has 0 whole degrees and would
    // lose it. -0.0001 degrees rounds to 0 and gets a plus.
    const std::int64_t arcseconds = std::llround(std::fabs(sky.dec_degrees) * 3600.0);
    const char sign = sky.dec_degrees < 0.0 && arcseconds > 0 ? '-' : '+';
    char text[64];
    std::snprintf(text, sizeof text, "RA %02lldh%02lldm%02lld.%llds Dec %c%02lld\u00b0%02lld'%02lld\"",
                  static_cast<long long>(hours), static_cast<long long>(minutes), static_cast<long long>(seconds),
                  static_cast<long long>(tenth), sign, static_cast<long long>(arcseconds / 3600),
                  static_cast<long long>(arcseconds / 60 % 60), static_cast<long long>(arcseconds % 60));
    return text;
}
