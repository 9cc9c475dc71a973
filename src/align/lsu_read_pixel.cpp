// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/lsu_read_pixel.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/config.h"
#include "core/log.h"

namespace {

constexpr int WINDOW = 4;

// The first column (row) of the window for a position: floor(position - 1),
// moved inward to 0 or to size - 5 near the edges. Position is not a number.
int window_start(double position, int size) {
    const double start = std::floor(position - 1.0);
    if (start < 0.0) return 0;
    // With size 10 and position 7.9, floor gives 6 and the start becomes 5, covering 5 to 8.
    // Clamping before the cast keeps huge or infinite positions out of the int conversion.
    if (start > size - LSU_MIN_SIZE) return size - LSU_MIN_SIZE;
    return static_cast<int>(start);
}

}  // namespace

bool lsu_place_window(const image_record& image, double x, double y, int& x0, int& y0, double& value) {
    value = BLANK_VALUE;
    if (image.width < LSU_MIN_SIZE || image.height < LSU_MIN_SIZE) return false;
    if (image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return false;
    }
    // Must precede window_start, whose comparisons would let a NaN through to the cast.
    if (std::isnan(x) || std::isnan(y)) return false;
    x0 = window_start(x, image.width);
    y0 = window_start(y, image.height);
    for (int row = 0; row < WINDOW; ++row) {
        for (int column = 0; column < WINDOW; ++column) {
            if (image.at(x0 + column, y0 + row) == BLANK_VALUE) return false;
        }
    }
    return true;
}

double lsu_checked_result(double x, double y, double r, int& status, bool warnings) {
    // A NaN fails both comparisons, so it takes the out-of-range path below.
    if (r >= 1.0 && r <= 65535.0) return r;
    // One spelling of "not a number" in the warning, whichever path made it.
    if (std::isnan(r)) r = std::numeric_limits<double>::quiet_NaN();
    if (warnings) {
        format_message("*** WARNING: lsu_read_pixel: Result of interpolation out of range @(%f,%f); val = %f\n", x,
                       y, r);
        gui_log(message_buffer);
    }
    // Status is raised here but not cleared on success, so one variable can collect failures over
    // many reads.
    status = 1;
    return 0.0;
}

double lsu_read_pixel_direct(const image_record& image, double x, double y, int& status, bool warnings) {
    int x0 = 0, y0 = 0;
    double value = BLANK_VALUE;
    if (!lsu_place_window(image, x, y, x0, y0, value)) return value;
    const std::int32_t* window = image.pixels.data() + static_cast<std::ptrdiff_t>(y0) * image.width + x0;
    return lsu_checked_result(x, y, lsu_window_cubic(window, image.width, x0, y0, x, y), status, warnings);
}
