// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/synthetic_stars.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace {

// Standard normal deviates from the Mersenne twister by Box–Muller, so that
// a seed gives the same field with any standard library.
class normal_source {
public:
    explicit normal_source(std::uint32_t seed) : engine_(seed) {}
    // Each Box–Muller step turns two uniform draws into two independent deviates. The sine one is
    // kept as the spare and handed out by the following call, so uniform() is drawn from on every
    // second call.
    double next() {
        if (have_spare_) {
            have_spare_ = false;
            return spare_;
        }
        // The logarithm of 0 is infinite, so u1 must be positive. uniform() already keeps above 0,
        // and one draw is enough.
        double u1 = 0.0;
        while (u1 <= 0.0) u1 = uniform();
        const double u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        spare_ = r * std::sin(2.0 * M_PI * u2);
        have_spare_ = true;
        return r * std::cos(2.0 * M_PI * u2);
    }
    // The engine gives 0 to 4294967295. Adding a half before dividing by 2^32 keeps the result
    // strictly between 0 and 1, with neither end reachable.
    double uniform() { return (engine_() + 0.5) / 4294967296.0; }

private:
    std::mt19937 engine_;
    double spare_ = 0.0;
    bool have_spare_ = false;
};

}  // namespace

image_ptr synthetic_star_image(int width, int height, const std::vector<synthetic_star>& stars, double sky,
                               double noise, std::uint32_t seed) {
    // The sum is kept in double until noise is added, so overlapping stars add up without rounding
    // at each step.
    std::vector<double> values(static_cast<std::size_t>(width) * height, sky);
    for (const synthetic_star& star : stars) {
        // At 6 sigma the profile has fallen to exp(-18), about 1.5e-8 of the peak: under 0.001
        // even for a peak of 50000. A sigma of 1.5 gives a reach of 9.
        const int reach = static_cast<int>(std::ceil(6.0 * star.sigma));
        const int x0 = std::max(0, static_cast<int>(std::floor(star.x)) - reach);
        // The extra 1 covers the fraction that floor drops: x = 20.7 with a reach of 9 spans
        // columns 11 to 30. The clamps let a star hang over an edge.
        const int x1 = std::min(width - 1, static_cast<int>(std::floor(star.x)) + reach + 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(star.y)) - reach);
        const int y1 = std::min(height - 1, static_cast<int>(std::floor(star.y)) + reach + 1);
        const double scale = 1.0 / (2.0 * star.sigma * star.sigma);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - star.x, dy = y - star.y;
                values[static_cast<std::size_t>(y) * width + x] += star.peak * std::exp(-(dx * dx + dy * dy) * scale);
            }
        }
    }
    auto image = std::make_unique<image_record>();
    image->width = width;
    image->height = height;
    image->pixels.resize(values.size());
    normal_source normal(seed);
    for (std::size_t i = 0; i < values.size(); ++i) {
        double v = values[i];
        if (noise > 0.0) v += noise * normal.next();
        // The lower bound of 1 matters because synthetic_set_sky_level counts 0 as no valid pixel.
        image->pixels[i] = static_cast<std::int32_t>(std::clamp(std::lround(v), 1L, 65535L));
    }
    synthetic_set_sky_level(*image);
    return image;
}

std::vector<synthetic_star> synthetic_random_stars(int count, int width, int height, int margin, double separation,
                                                   double low_peak, double high_peak, double sigma,
                                                   std::uint32_t seed) {
    normal_source random(seed);
    std::vector<synthetic_star> stars;
    std::set<long> peaks;
    int attempts = 0;
    // Rejection sampling: a candidate that repeats a peak or stands too close is thrown away. When
    // the attempts run out, the list comes back shorter than count, so a crowded request ends
    // instead of looping for ever.
    while (static_cast<int>(stars.size()) < count && attempts++ < 1000000) {
        synthetic_star star;
        // Width 100 and margin 10 give x between 10 and 89, the same distance from both edge
        // columns.
        star.x = margin + random.uniform() * (width - 1 - 2 * margin);
        star.y = margin + random.uniform() * (height - 1 - 2 * margin);
        // Whole-number peaks make the duplicate test exact. They also limit the field: peaks from
        // 100 to 110 allow at most 11 stars.
        star.peak = std::round(low_peak + random.uniform() * (high_peak - low_peak));
        star.sigma = sigma;
        if (peaks.count(std::lround(star.peak))) continue;
        bool crowded = false;
        for (const synthetic_star& other : stars) {
            if (std::hypot(other.x - star.x, other.y - star.y) < separation) {
                crowded = true;
                break;
            }
        }
        if (crowded) continue;
        // Recorded only once the star is accepted, so a crowded candidate does not use up its
        // peak.
        peaks.insert(std::lround(star.peak));
        stars.push_back(star);
    }
    return stars;
}

std::vector<synthetic_star> synthetic_transformed_stars(const std::vector<synthetic_star>& stars, double x_offset,
                                                        double y_offset, double theta) {
    std::vector<synthetic_star> moved = stars;
    const double c = std::cos(theta), s = std::sin(theta);
    for (synthetic_star& star : moved) {
        // Both old coordinates are saved first, as the y formula still needs the x that the next
        // line overwrites. With theta 90° and offset (2, 3), the star (10, 0) moves to (-2, -13).
        const double x = star.x, y = star.y;
        star.x = x * c + y * s - x_offset;
        star.y = -x * s + y * c - y_offset;
    }
    return moved;
}

void synthetic_set_sky_level(image_record& image) {
    std::vector<std::int64_t> histogram(65536, 0);
    std::int64_t valid = 0;
    for (std::int32_t v : image.pixels) {
        if (v >= 1 && v <= 65535) {
            ++histogram[v];
            ++valid;
        }
    }
    // Integer division: 1000 valid pixels give a share of 50, and fewer than 20 give 0.
    const std::int64_t share = valid / 20;
    if (share == 0) {
        image.lower_decile = 1;
        return;
    }
    std::int64_t total = 0;
    int m = 1;
    // The share never exceeds the valid count, so the loop breaks at some m within the histogram.
    // With 4 pixels at 10 and 96 at 12 the share is 5, reached at 12, and the level becomes 13.
    for (; m <= 65535; ++m) {
        total += histogram[m];
        if (total >= share) break;
    }
    image.lower_decile = m + 1;
}

image_ptr synthetic_quarter_turn(const image_record& image, int quarter_turns) {
    // Brings negative and large turns into 0..3, as % keeps the sign in C++: -1 becomes 3.
    quarter_turns = ((quarter_turns % 4) + 4) % 4;
    // Copying the whole record carries its other members over unchanged; only the size and the
    // pixels are then rewritten.
    auto turned = std::make_unique<image_record>(image);
    if (quarter_turns % 2 == 1) std::swap(turned->width, turned->height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            int tx = x, ty = y;
            // In a 3 x 2 image, one turn sends (0, 0) to (1, 0) and (2, 0) to (1, 2) of the 2 x 3
            // result. Three turns undo it.
            if (quarter_turns == 1) tx = image.height - 1 - y, ty = x;
            if (quarter_turns == 2) tx = image.width - 1 - x, ty = image.height - 1 - y;
            if (quarter_turns == 3) tx = y, ty = image.width - 1 - x;
            turned->at(tx, ty) = image.at(x, y);
        }
    }
    return turned;
}
