// SPDX-License-Identifier: GPL-3.0-or-later
// How wide a star is: three-point Gaussian widths through its peak, the
// width pick that reduces them to one value, and the seeing of an image.
#include <algorithm>
#include <cmath>

#include "align/source_list.h"

namespace {

// The ten lines through the peak, in the order in which the estimates are
// made: the offsets of the two outer samples and their distance from the peak.
struct profile_line {
    int first_dx, first_dy, second_dx, second_dy;
    double spacing;
};

const double ROOT2 = std::sqrt(2.0);
const double ROOT5 = std::sqrt(5.0);

const profile_line PROFILE_LINES[PROFILE_ESTIMATES] = {
    {-1, 0, 1, 0, 1.0},    {0, -1, 0, 1, 1.0},    {-1, -1, 1, 1, ROOT2}, {1, -1, -1, 1, ROOT2},
    {-2, 0, 2, 0, 2.0},    {0, -2, 0, 2, 2.0},    {2, -1, -2, 1, ROOT5}, {1, -2, -1, 2, ROOT5},
    {2, 1, -2, -1, ROOT5}, {1, 2, -1, -2, ROOT5},
};

// The profile samples reach 2 pixels from the peak.
constexpr int PROFILE_REACH = 2;

}  // namespace

double profile_width_3pt(double a, double b, double c, double spacing) {
    const double blank = BLANK_VALUE;
    if (a == blank || b == blank || c == blank) return WIDTH_BLANK_SAMPLE;
    if (a <= 0.0 || b <= 0.0 || c <= 0.0) return WIDTH_NONPOSITIVE_SAMPLE;
    const double e = (std::log(a) - 2.0 * std::log(b) + std::log(c)) / (spacing * spacing);
    if (e >= 0.0) return WIDTH_NOT_PEAKED;
    return 1.0 / std::sqrt(-e);
}

// k = ⌊q/2⌋ passes; each pass but the first marks the previous pass's choice
// as picked, then chooses the earliest smallest estimate below WIDTH_PICKED,
// or position 0 when there is none. The result is the estimate at the last
// choice: the k-th smallest when enough estimates lie below WIDTH_PICKED.
// A single estimate is its own pick; no estimate at all gives 0.
double width_pick(std::vector<double> estimates) {
    if (estimates.empty()) return 0.0;
    const std::size_t passes = estimates.size() / 2;
    std::size_t chosen = 0;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        if (pass > 0) estimates[chosen] = WIDTH_PICKED;
        chosen = 0;
        double smallest = WIDTH_PICKED;
        for (std::size_t i = 0; i < estimates.size(); ++i) {
            if (estimates[i] < smallest) {
                smallest = estimates[i];
                chosen = i;
            }
        }
    }
    return estimates[chosen];
}

std::array<double, PROFILE_ESTIMATES> star_profile_estimates(const image_record& image, int x, int y) {
    std::array<double, PROFILE_ESTIMATES> estimates;
    if (x < PROFILE_REACH || y < PROFILE_REACH || x >= image.width - PROFILE_REACH ||
        y >= image.height - PROFILE_REACH) {
        // No samples there: treated as blank rather than read outside the image.
        estimates.fill(WIDTH_BLANK_SAMPLE);
        return estimates;
    }
    const double sky = image.lower_decile;
    const double peak = image.at(x, y) - sky;
    for (int i = 0; i < PROFILE_ESTIMATES; ++i) {
        const profile_line& line = PROFILE_LINES[i];
        const double first = image.at(x + line.first_dx, y + line.first_dy) - sky;
        const double second = image.at(x + line.second_dx, y + line.second_dy) - sky;
        estimates[i] = profile_width_3pt(first, peak, second, line.spacing);
    }
    return estimates;
}

double star_profile_width(const image_record& image, int x, int y) {
    const auto estimates = star_profile_estimates(image, x, y);
    return width_pick(std::vector<double>(estimates.begin(), estimates.end()));
}

double seeing_measure(const image_record& image, const source_list& list, int max_stars) {
    const int held = std::min(list.count, list.capacity());
    const int n = (max_stars > 0 && max_stars <= held) ? max_stars : held;
    // The pool takes every source asked for, however many (it grows with them).
    std::vector<double> pool;
    pool.reserve(static_cast<std::size_t>(n) * PROFILE_ESTIMATES);
    for (int i = 0; i < n; ++i) {
        const auto estimates = star_profile_estimates(image, list.x[i], list.y[i]);
        pool.insert(pool.end(), estimates.begin(), estimates.end());
    }
    return width_pick(std::move(pool));
}
