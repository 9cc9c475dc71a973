// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/lanczos_resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/parallel_blocks.h"

namespace {

// Fills each output pixel by mapping its position into the source and summing the source pixels
// around it with separable Lanczos weights, computed anew for each axis. Blocks of rows run in
// parallel, sharing only the read-only source and an atomic count of clamped pixels, which is
// returned. The caller must have sized the output's pixel array to its width and height
// beforehand, since it is written but never resized.
constexpr double PI = 3.14159265358979323846;
constexpr int LOBES = 3;
constexpr std::size_t ROWS_PER_BLOCK = 16;

// The product sinc(t) x sinc(t / 3) in one fraction; near zero it would be 0 / 0, hence the early
// 1. It goes negative between the lobes: t = 1.5 gives about -0.135.
double lanczos(double t) {
    t = std::abs(t);
    if (t < 1e-12) return 1.0;
    if (t >= LOBES) return 0.0;
    const double a = PI * t;
    return LOBES * std::sin(a) * std::sin(a / LOBES) / (a * a);
}

// The kernel's weights along one axis about position at, for taps first to
// first + weights.size() - 1, normalised to sum 1.
int axis_weights(double at, double footprint, std::vector<double>& weights) {
    const double reach = LOBES * footprint;
    // At 10.3 with footprint 1 the taps are 8 to 13; with footprint 2 they are 5 to 16.
    const int first = static_cast<int>(std::ceil(at - reach));
    const int last = static_cast<int>(std::floor(at + reach));
    weights.clear();
    double sum = 0.0;
    for (int i = first; i <= last; ++i) {
        weights.push_back(lanczos((i - at) / footprint));
        sum += weights.back();
    }
    // A widened kernel sums to roughly its footprint, so without this division a flat sky would
    // change its level.
    for (double& w : weights) w /= sum;
    return first;
}

}  // namespace

bool resample_needs_footprint(const pixel_transform& transform) {
    const double scale = transform_scale(transform);
    // The band is symmetric as a ratio: 0.95 and 1.05 give false, 0.9 and 1.2 give true.
    return scale > 1.1 || scale < 1.0 / 1.1;
}

std::size_t lanczos_resample(const image_record& source, int margin, const pixel_transform& transform,
                             image_record& output) {
    const transform_frame map = transform_frame_of(transform);
    // The template pixels a subject pixel spans along each template axis.
    const double footprint_x = std::max(1.0, std::hypot(map.forward.xx, map.forward.xy));
    const double footprint_y = std::max(1.0, std::hypot(map.forward.yx, map.forward.yy));
    const int width = source.width, height = source.height;
    const std::int32_t* pixels = source.pixels.data();
    const bool readable = width > 2 * margin && height > 2 * margin &&
                          source.pixels.size() >= static_cast<std::size_t>(width) * height;
    std::atomic<std::size_t> clamped{0};
    parallel_for_blocks(static_cast<std::size_t>(std::max(output.height, 0)), ROWS_PER_BLOCK,
                        [&](const work_block& rows) {
        // Each block has its own weight buffers, reused from pixel to pixel, so threads do not
        // share them.
        std::vector<double> wx, wy;
        std::size_t block_clamped = 0;
        for (std::size_t y = rows.begin; y < rows.end; ++y) {
            std::int32_t* out = output.pixels.data() + y * static_cast<std::size_t>(output.width);
            for (int x = 0; x < output.width; ++x) {
                out[x] = BLANK_VALUE;
                if (!readable) continue;
                const pixel_point at = map.to_template({double(x), double(y)});
                // Must precede axis_weights, where converting a non-finite value to int is
                // undefined.
                if (!std::isfinite(at.x) || !std::isfinite(at.y)) continue;
                const int x0 = axis_weights(at.x, footprint_x, wx);
                const int y0 = axis_weights(at.y, footprint_y, wy);
                const int x1 = x0 + static_cast<int>(wx.size()) - 1, y1 = y0 + static_cast<int>(wy.size()) - 1;
                // Keeps the window, widened by margin below, inside the array: with width 100 and
                // margin 2 the taps must lie within 2 to 97.
                if (x0 < margin || y0 < margin || x1 > width - 1 - margin || y1 > height - 1 - margin) continue;
                bool blank = false;
                double value = 0.0;
                // The ring of margin pixels around the taps is only searched for blanks; it adds
                // nothing to the sum.
                for (int j = y0 - margin; j <= y1 + margin && !blank; ++j) {
                    const std::int32_t* row = pixels + static_cast<std::ptrdiff_t>(j) * width;
                    double along = 0.0;
                    for (int i = x0 - margin; i <= x1 + margin; ++i) {
                        if (row[i] == BLANK_VALUE) {
                            blank = true;
                            break;
                        }
                        if (i >= x0 && i <= x1) along += wx[i - x0] * row[i];
                    }
                    if (j >= y0 && j <= y1) value += wy[j - y0] * along;
                }
                if (blank) continue;
                // The negative lobes can carry the sum beyond the source's own values beside a
                // bright star.
                if (value > 65535.0) {
                    out[x] = 65535;
                    ++block_clamped;
                } else if (value < 1.0) {
                    out[x] = 1;
                    ++block_clamped;
                } else {
                    // Rounded: truncation would take half a unit from every
                    // pixel, and a reduced template's pixel stands for many.
                    out[x] = static_cast<std::int32_t>(std::lround(value));
                }
            }
        }
        clamped += block_clamped;
    });
    return clamped;
}
