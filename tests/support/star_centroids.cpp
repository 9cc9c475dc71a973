// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/star_centroids.h"

#include "support/frame_filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Finds stars in a frame and measures their centres to a fraction of a pixel. Bad pixels become
// NaN, the frame is summed 2 x 2 if asked, and the sky is subtracted; a smoothed copy then
// supplies the peaks, while the centroids are measured on the unsmoothed one. The peaks are walked
// twice from the highest down, first to learn the star width that sets the window, then to fill
// the list.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

struct window_result {
    bool ok = false;
    double x = 0, y = 0, flux = 0, second_moment = 0;
};

// Gaussian-windowed centroid (the windowed first moment iterated to its fixed
// point), started at (x0, y0) on the sky-subtracted frame. Fails when the
// window leaves the frame, holds a NaN, or the centre wanders off the peak.
window_result windowed_centroid(const pixel_frame& image, double x0, double y0, double window_sigma) {
    // A window sigma of 3 gives radius 9, a box of 19 x 19 pixels.
    const int radius = static_cast<int>(std::ceil(3 * window_sigma));
    window_result result;
    double x = x0, y = y0;
    for (int iteration = 0; iteration < 30; ++iteration) {
        const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
        if (cx - radius < 0 || cy - radius < 0 || cx + radius >= image.width || cy + radius >= image.height)
            return result;
        double sum = 0, sum_x = 0, sum_y = 0, sum_r2 = 0, flux = 0;
        for (int py = cy - radius; py <= cy + radius; ++py) {
            for (int px = cx - radius; px <= cx + radius; ++px) {
                const double value = image.at(px, py);
                // This comes before the circle test, so a NaN in a corner of the box also fails
                // the star.
                if (!std::isfinite(value)) return result;
                const double dx = px - x, dy = py - y, r2 = dx * dx + dy * dy;
                if (r2 > radius * radius) continue;
                const double w = std::exp(-0.5 * r2 / (window_sigma * window_sigma)) * value;
                sum += w;
                sum_x += w * dx;
                sum_y += w * dy;
                sum_r2 += w * r2;
                flux += value;
            }
        }
        if (sum <= 0) return result;
        // When star and window are equally wide, their product peaks halfway between the two
        // centres, so the mean offset is doubled: a star 0.4 pixels to the right gives a mean of
        // 0.2 and a step of 0.4.
        const double step_x = 2 * sum_x / sum, step_y = 2 * sum_y / sum;
        x += step_x;
        y += step_y;
        // The drift is measured from the starting peak, not from the last step; a window sigma of
        // 3 allows 7 pixels.
        if (std::hypot(x - x0, y - y0) > 2 * window_sigma + 1) return result;
        result.flux = flux;
        result.second_moment = sum_r2 / sum;
        // Using up all 30 iterations also counts as success, with the last position reached.
        if (std::hypot(step_x, step_y) < 1e-4) break;
    }
    result.ok = true;
    result.x = x;
    result.y = y;
    return result;
}

}  // namespace

star_centroid_list find_star_centroids(const pixel_frame& frame, const star_centroid_settings& settings) {
    pixel_frame raw = frame;
    // The negated test catches NaN as well as zero and negative values.
    for (double& v : raw.values)
        if (!(v > 0)) v = NOT_A_NUMBER;  // bad pixels of a reduced frame are negative
    const double offset = settings.mosaic_2x2 ? 0.5 : 0.0;
    pixel_frame measured = settings.mosaic_2x2 ? sum_2x2(raw) : raw;
    // Four pixels add up in each summed value, so the limit grows with them: 60000 becomes 240000.
    const double saturation = settings.mosaic_2x2 ? 4 * settings.saturation : settings.saturation;
    const pixel_frame sky = sky_map(measured, settings.background_block);
    pixel_frame subtracted = measured;
    for (std::size_t i = 0; i < subtracted.values.size(); ++i) subtracted.values[i] -= sky.values[i];

    star_centroid_list list;
    list.noise = robust_noise(subtracted);
    const pixel_frame detection = gaussian_smooth(subtracted, settings.detection_smoothing);
    const double threshold = settings.detection_sigmas * robust_noise(detection);

    // Local maxima of the detection image, highest first.
    struct peak {
        int x, y;
        double height;
    };
    std::vector<peak> peaks;
    constexpr int PEAK_RADIUS = 3;
    // The margin keeps the 7 x 7 neighbourhood inside the frame.
    for (int y = PEAK_RADIUS; y < detection.height - PEAK_RADIUS; ++y) {
        for (int x = PEAK_RADIUS; x < detection.width - PEAK_RADIUS; ++x) {
            const double v = detection.at(x, y);
            if (!(v > threshold)) continue;
            bool highest = true;
            // Equal neighbours are allowed only later in scan order, so a plateau does not yield a
            // peak for each of its pixels: of equal pixels at x = 10 and 11 in one row, the one at
            // 10 stays. A NaN neighbour fails both comparisons and rejects the peak.
            for (int j = -PEAK_RADIUS; j <= PEAK_RADIUS && highest; ++j)
                for (int i = -PEAK_RADIUS; i <= PEAK_RADIUS && highest; ++i)
                    if ((i != 0 || j != 0) && !(detection.at(x + i, y + j) < v) &&
                        !(detection.at(x + i, y + j) == v && (j > 0 || (j == 0 && i > 0))))
                        highest = false;
            if (highest) peaks.push_back({x, y, v});
        }
    }
    std::sort(peaks.begin(), peaks.end(), [](const peak& a, const peak& b) { return a.height > b.height; });

    auto saturated = [&](int cx, int cy) {
        // The 5 x 5 box is cut at the frame's edges and tested before sky subtraction, because
        // saturation applies to the full signal.
        for (int y = std::max(0, cy - 2); y <= std::min(measured.height - 1, cy + 2); ++y)
            for (int x = std::max(0, cx - 2); x <= std::min(measured.width - 1, cx + 2); ++x)
                if (measured.at(x, y) >= saturation) return true;
        return false;
    };

    // The window follows the seeing: a first pass on the brightest stars with
    // a generous window gives their second moments, hence the FWHM.
    std::vector<double> widths;
    for (std::size_t i = 0; i < peaks.size() && widths.size() < 30; ++i) {
        if (saturated(peaks[i].x, peaks[i].y)) continue;
        const window_result r = windowed_centroid(subtracted, peaks[i].x, peaks[i].y, 3.0);
        if (!r.ok) continue;
        // For a Gaussian star of sigma s under a Gaussian window of sigma w,
        // the weighted <r^2> is 2 s^2 w^2 / (s^2 + w^2).
        const double m = r.second_moment / 2, w2 = 9.0;
        // Halving gives one axis, m = s^2 w^2 / (s^2 + w^2), which has a solution for s only while
        // m is between 0 and w^2. With m = 2.25 and w^2 = 9, s^2 is 3 and the FWHM about 4.08.
        if (m <= 0 || m >= w2) continue;
        widths.push_back(2.3548 * std::sqrt(m * w2 / (w2 - m)));
    }
    list.fwhm = widths.empty() ? 3.0 : median_of(widths);
    // The floor keeps the window from shrinking below a pixel: an FWHM of 2 would give 0.85, and 1
    // is used.
    const double window_sigma = std::max(1.0, list.fwhm / 2.3548);

    for (const peak& p : peaks) {
        if (static_cast<int>(list.stars.size()) >= settings.most) break;
        if (saturated(p.x, p.y)) continue;
        const window_result r = windowed_centroid(subtracted, p.x, p.y, window_sigma);
        if (!r.ok || r.flux <= 0) continue;
        // Two peaks on one star can converge to the same centre. The higher peak comes first and
        // is kept; the offset is added here because the stored positions already include it.
        const bool duplicate = std::any_of(list.stars.begin(), list.stars.end(), [&](const star_centroid& s) {
            return std::hypot(s.x - (r.x + offset), s.y - (r.y + offset)) < list.fwhm;
        });
        if (!duplicate) list.stars.push_back({r.x + offset, r.y + offset, r.flux});
    }
    return list;
}
