// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/zoom_text.h"

#include <cmath>
#include <cstdio>

namespace {

// Ratios within this of a whole number read as that number.
constexpr double WHOLE_RATIO = 1e-6;

std::string percent(double zoom) {
    char text[32];
    const double value = 100.0 * zoom;
    // A frame many times the area still says something: 0.4%, not 0%.
    std::snprintf(text, sizeof text, value < 1.0 ? "%.1g%%" : "%.0f%%", value);
    return text;
}

bool whole(double ratio) { return std::fabs(ratio - std::round(ratio)) < WHOLE_RATIO * ratio; }

}  // namespace

std::string zoom_text(double zoom, bool fitted) {
    if (fitted || !(zoom > 0.0)) return "Fit (" + percent(zoom > 0.0 ? zoom : 1.0) + ")";
    const double out = 1.0 / zoom;
    if (zoom >= 1.0 && whole(zoom)) return "Zoom " + std::to_string(std::lround(zoom)) + ":1";
    if (zoom < 1.0 && whole(out)) return "Zoom 1:" + std::to_string(std::lround(out));
    return "Zoom " + percent(zoom);
}
