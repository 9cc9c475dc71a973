// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/brightness_match.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "align/star_detect.h"
#include "image/value_histogram.h"
#include "platform/parallel_blocks.h"

namespace {

// The subject's most significant stars measured; the saturated ones among
// them drop out, the rest are plenty for a gain.
constexpr int STARS_MEASURED = 200;
constexpr int MIN_STARS = 5;

// The aperture's radius in full widths at half maximum of the subject's
// stars. A wide aperture holds nearly all of a star's light on both nights
// (99.6 per cent of a Moffat star of beta 3, still 98 per cent when the
// template's seeing is 1.5 times as wide), so a change of seeing hardly biases
// the ratio. Neighbours in it do no harm: their light scales by the same gain.
constexpr double APERTURE_IN_FWHM = 4.0;
constexpr double FWHM_PER_SIGMA = 2.3548;
constexpr double MIN_APERTURE = 4.0;   // px
constexpr double MAX_APERTURE = 30.0;  // px
// The local sky comes from a ring just outside the aperture.
constexpr double RING_GAP = 2.0;     // px
constexpr double RING_WIDTH = 6.0;   // px, at least
constexpr double RING_MIN_SHARE = 0.5;  // of the ring's pixels must be usable
// A ring pixel further than this many interquartile ranges outside the ring's
// quartiles in either image (a neighbour's core, a cosmic ray, a hot pixel) is
// left out of both rings. Quartiles, not the median's deviation, because the
// pixels of one colour of a mosaic can lie many noise deviations from the
// median and must stay. The rest are averaged, not taken by their median:
// the sky taken off an aperture's sum must be the mean level under it, and
// only a mean of the same pixels carries over from one image to the other
// as gain x level + offset. A median depends on the shape of the pixels'
// spread, which a colour camera's mosaic (neighbouring pixels of different
// sensitivity) and the template's resampling (which blends them and smooths
// the noise) make unlike in the two images.
constexpr double RING_FENCE_IN_RANGES = 3.0;

// Pixels above this share of an image's brightest value may be saturated or
// beyond the camera's linear range (cameras saturate below 65535, and a
// resampled saturated core is spread below its plateau): stars that reach
// there are left out.
constexpr double SATURATION_SHARE = 0.9;

// Stars whose light, the two images' measures averaged in the template's
// units, is below this many of its noise deviations are left out: their
// ratios are noise. The cut looks at both images alike, so that it picks no
// star for having come out bright in one of them (a cut on the template alone
// keeps the stars whose template light the noise raised, and lowers the gain
// both ways round).
constexpr double MIN_SIGNIFICANCE = 10.0;

// The clipped fit: a star further than this many of its deviations from
// subject = gain x template is an outlier (a variable star, a neighbour that
// changed, a cosmic ray, a new source). Every star's deviation holds a floor
// of this share of its light (flat field, the aperture's share of the light),
// so that the brightest star does not decide alone.
constexpr double CLIP_IN_SIGMA = 3.0;
constexpr double SYSTEMATIC_SHARE = 0.02;
constexpr int CLIP_ROUNDS = 10;
// The gain that best fits the kept stars is sought within this factor either
// side of the last round's, to this relative precision.
constexpr double GAIN_SEARCH_FACTOR = 2.0;
constexpr double GAIN_PRECISION = 1e-7;

constexpr std::size_t PIXELS_PER_BLOCK = std::size_t(1) << 18;
constexpr std::size_t ROWS_PER_BLOCK = 32;
constexpr std::size_t STARS_PER_BLOCK = 8;

// Images at least this wide and high are searched for stars at half their
// resolution (2 x 2 pixels averaged): a quarter of the work for the same
// bright stars, whose light is then measured at full resolution.
constexpr int BINNED_SEARCH_FROM = 1024;

struct star_light {
    double flux = 0.0;   // sky-subtracted sum within the aperture, ADU
    double noise = 0.0;  // its standard deviation from the sky's noise, ADU
};

// One star's light in both images, measured on the same pixels.
struct star_pair {
    bool usable = false;
    star_light subject;
    star_light template_light;
};

struct aperture {
    double radius = 0.0;
    double ring_inner = 0.0;
    double ring_outer = 0.0;
};

double median_of(std::vector<double>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double quantile_of(std::vector<double>& values, double share) {
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

struct ring_levels {
    double deviation = 0.0;  // standard deviation from the median absolute deviation
    double lowest = 0.0;     // the values kept for the ring's mean
    double highest = 0.0;
};

ring_levels ring_levels_of(const std::vector<double>& values) {
    std::vector<double> work = values;
    ring_levels levels;
    const double lower_quartile = quantile_of(work, 0.25), upper_quartile = quantile_of(work, 0.75);
    const double range = upper_quartile - lower_quartile;
    levels.lowest = lower_quartile - RING_FENCE_IN_RANGES * range;
    levels.highest = upper_quartile + RING_FENCE_IN_RANGES * range;
    const double median = median_of(work);
    for (std::size_t i = 0; i < values.size(); ++i) work[i] = std::abs(values[i] - median);
    levels.deviation = 1.4826 * median_of(work);
    return levels;
}

bool outlying(double value, const ring_levels& levels) { return value < levels.lowest || value > levels.highest; }

// The light of the star at (x, y) in both images: aperture sums less the mean
// of the ring pixels that are usable and not outlying in either image.
// Nothing when the aperture holds a blank or saturated pixel in either, or the
// ring reaches past the frame or is mostly unusable.
star_pair measure_star(const image_record& subject, const image_record& aligned, double x, double y,
                       const aperture& a, double subject_saturation, double template_saturation) {
    star_pair pair;
    const int reach = static_cast<int>(std::ceil(a.ring_outer));
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    if (cx - reach < 0 || cy - reach < 0 || cx + reach >= subject.width || cy + reach >= subject.height) return pair;
    double subject_sum = 0.0, template_sum = 0.0;
    int inside = 0, ring_pixels = 0;
    std::vector<double> subject_ring, template_ring;
    for (int py = cy - reach; py <= cy + reach; ++py) {
        for (int px = cx - reach; px <= cx + reach; ++px) {
            const double r2 = (px - x) * (px - x) + (py - y) * (py - y);
            const std::int32_t s = subject.at(px, py), t = aligned.at(px, py);
            const bool usable = pixel_is_valid(s) && s < subject_saturation && pixel_is_valid(t) &&
                                t < template_saturation;
            if (r2 <= a.radius * a.radius) {
                if (!usable) return pair;
                subject_sum += s;
                template_sum += t;
                ++inside;
            } else if (r2 >= a.ring_inner * a.ring_inner && r2 <= a.ring_outer * a.ring_outer) {
                ++ring_pixels;
                if (!usable) continue;
                subject_ring.push_back(s);
                template_ring.push_back(t);
            }
        }
    }
    if (inside == 0 || subject_ring.empty() ||
        static_cast<double>(subject_ring.size()) < RING_MIN_SHARE * ring_pixels) {
        return pair;
    }
    const ring_levels subject_level = ring_levels_of(subject_ring);
    const ring_levels template_level = ring_levels_of(template_ring);
    double subject_sky = 0.0, template_sky = 0.0;
    int kept = 0;
    for (std::size_t i = 0; i < subject_ring.size(); ++i) {
        if (outlying(subject_ring[i], subject_level) || outlying(template_ring[i], template_level)) continue;
        subject_sky += subject_ring[i];
        template_sky += template_ring[i];
        ++kept;
    }
    if (static_cast<double>(kept) < RING_MIN_SHARE * ring_pixels) return pair;
    subject_sky /= kept;
    template_sky /= kept;
    // The noise of the aperture's pixels and of the sky level taken off them.
    const double noise_per_deviation = std::sqrt(inside * (1.0 + static_cast<double>(inside) / kept));
    pair.usable = true;
    pair.subject = {subject_sum - inside * subject_sky, subject_level.deviation * noise_per_deviation};
    pair.template_light = {template_sum - inside * template_sky, template_level.deviation * noise_per_deviation};
    return pair;
}

// The histograms of both images over the pixels valid in both.
struct joint_histograms {
    value_counts subject;
    value_counts template_values;
};

joint_histograms histograms_of_common_area(const image_record& subject, const image_record& aligned) {
    const std::size_t bins = static_cast<std::size_t>(PIXEL_VALID_MAX) + 1;
    joint_histograms joint{value_counts(bins, 0), value_counts(bins, 0)};
    const std::size_t count = static_cast<std::size_t>(subject.width) * static_cast<std::size_t>(subject.height);
    std::mutex lock;
    parallel_for_blocks(count, PIXELS_PER_BLOCK, [&](const work_block& block) {
        value_counts s(bins, 0), t(bins, 0);
        for (std::size_t i = block.begin; i < block.end; ++i) {
            const std::int32_t a = subject.pixels[i], b = aligned.pixels[i];
            if (!pixel_is_valid(a) || !pixel_is_valid(b)) continue;
            ++s[static_cast<std::size_t>(a)];
            ++t[static_cast<std::size_t>(b)];
        }
        std::lock_guard hold(lock);
        for (std::size_t v = 0; v < bins; ++v) {
            joint.subject[v] += s[v];
            joint.template_values[v] += t[v];
        }
    });
    return joint;
}

double highest_value(const value_counts& counts) {
    for (std::size_t v = counts.size(); v-- > 1;) {
        if (counts[v] > 0) return static_cast<double>(v);
    }
    return 0.0;
}

// The image averaged over 2 x 2 pixels; blank where one of the four is not valid.
image_record binned(const image_record& image) {
    image_record half;
    half.width = image.width / 2;
    half.height = image.height / 2;
    half.pixels.assign(static_cast<std::size_t>(half.width) * half.height, BLANK_VALUE);
    parallel_for_blocks(static_cast<std::size_t>(half.height), ROWS_PER_BLOCK, [&](const work_block& block) {
        for (std::size_t y = block.begin; y < block.end; ++y) {
            const std::int32_t* top = image.pixels.data() + 2 * y * image.width;
            const std::int32_t* bottom = top + image.width;
            std::int32_t* out = half.pixels.data() + y * half.width;
            for (int x = 0; x < half.width; ++x) {
                const std::int32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
                if (pixel_is_valid(a) && pixel_is_valid(b) && pixel_is_valid(c) && pixel_is_valid(d)) {
                    out[x] = (a + b + c + d + 2) / 4;
                }
            }
        }
    });
    return half;
}

struct subject_stars {
    std::vector<detected_star> stars;  // full-resolution coordinates
    double fwhm = 0.0;                 // px
};

// The subject's most significant stars and their width.
subject_stars find_subject_stars(const image_record& subject) {
    subject_stars found;
    if (subject.width < BINNED_SEARCH_FROM || subject.height < BINNED_SEARCH_FROM) {
        const star_detection detection = star_detect(subject, STARS_MEASURED);
        found.stars = detection.stars;
        found.fwhm = FWHM_PER_SIGMA * detection.star_width;
        return found;
    }
    const star_detection detection = star_detect(binned(subject), STARS_MEASURED);
    for (detected_star star : detection.stars) {
        // Binned pixel (i, j) covers full pixels 2i and 2i + 1.
        star.x = 2 * star.x + 0.5;
        star.y = 2 * star.y + 0.5;
        found.stars.push_back(star);
    }
    // The binned width holds the binning's own pixel (variance 1/12 of a binned pixel squared).
    const double binned_width = detection.star_width;
    found.fwhm = FWHM_PER_SIGMA * 2 * std::sqrt(std::max(binned_width * binned_width - 1.0 / 12, 0.0));
    return found;
}

struct gain_estimate {
    double gain = 1.0;
    double error = 0.0;
    int used = 0;
};

// The variance of a star's residual, subject light less gain x template
// light: the noise of both measures and the floor, a share of its light
// (taken as the mean of both measures in the subject's units, so that the
// fit treats both images alike).
double residual_variance(const star_pair& star, double gain) {
    const double floor = SYSTEMATIC_SHARE * 0.5 * (star.subject.flux + gain * star.template_light.flux);
    const double template_noise = gain * star.template_light.noise;
    return star.subject.noise * star.subject.noise + template_noise * template_noise + floor * floor;
}

bool significant(const star_pair& star, double gain) {
    return star.subject.flux + gain * star.template_light.flux >
           MIN_SIGNIFICANCE * std::hypot(star.subject.noise, gain * star.template_light.noise);
}

bool fits_gain(const star_pair& star, double gain) {
    const double residual = star.subject.flux - gain * star.template_light.flux;
    return residual * residual <= CLIP_IN_SIGMA * CLIP_IN_SIGMA * residual_variance(star, gain);
}

double chi_square(const std::vector<star_pair>& stars, const std::vector<bool>& kept, double gain) {
    double sum = 0.0;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        if (!kept[i]) continue;
        const double residual = stars[i].subject.flux - gain * stars[i].template_light.flux;
        sum += residual * residual / residual_variance(stars[i], gain);
    }
    return sum;
}

// The gain of least chi-square within GAIN_SEARCH_FACTOR of around, by a
// golden-section search over its logarithm.
double best_gain(const std::vector<star_pair>& stars, const std::vector<bool>& kept, double around) {
    const double golden = 0.5 * (std::sqrt(5.0) - 1.0);
    double low = std::log(around / GAIN_SEARCH_FACTOR), high = std::log(around * GAIN_SEARCH_FACTOR);
    double a = high - golden * (high - low), b = low + golden * (high - low);
    double chi_a = chi_square(stars, kept, std::exp(a)), chi_b = chi_square(stars, kept, std::exp(b));
    while (high - low > GAIN_PRECISION) {
        if (chi_a < chi_b) {
            high = b;
            b = a;
            chi_b = chi_a;
            a = high - golden * (high - low);
            chi_a = chi_square(stars, kept, std::exp(a));
        } else {
            low = a;
            a = b;
            chi_a = chi_b;
            b = low + golden * (high - low);
            chi_b = chi_square(stars, kept, std::exp(b));
        }
    }
    return std::exp(0.5 * (low + high));
}

// The clipped fit of subject = gain x template to the stars' light, both
// measures taken with their errors (a weighted mean of ratios S / T is
// biased low by the noise of T: a star whose template light came out high
// has a low ratio and, weighted by its relative error, a high weight). The
// chi-square is the same for the subject on the template at the gain as for
// the template on the subject at its inverse, so the fits of the two
// directions agree. Starts from the median ratio.
gain_estimate clipped_gain(const std::vector<star_pair>& stars) {
    gain_estimate estimate;
    std::vector<double> ratios;
    for (const star_pair& star : stars) {
        if (star.subject.flux > 0.0 && star.template_light.flux > 0.0) {
            ratios.push_back(star.subject.flux / star.template_light.flux);
        }
    }
    if (ratios.empty()) return estimate;
    double gain = median_of(ratios);
    std::vector<bool> kept(stars.size(), false);
    for (int round = 0; round < CLIP_ROUNDS; ++round) {
        bool changed = false;
        int count = 0;
        for (std::size_t i = 0; i < stars.size(); ++i) {
            const bool keep = significant(stars[i], gain) && fits_gain(stars[i], gain);
            changed |= keep != kept[i];
            kept[i] = keep;
            count += keep ? 1 : 0;
        }
        if (count == 0) return estimate;
        const double next = best_gain(stars, kept, gain);
        const bool settled = !changed && std::abs(next - gain) <= 1e-6 * gain;
        gain = next;
        if (settled) break;
    }
    const int used = static_cast<int>(std::count(kept.begin(), kept.end(), true));
    // The error from the chi-square's curvature, scaled by its value per
    // degree of freedom (the stars' own scatter).
    const double step = 1e-3 * gain;
    const double curvature = (chi_square(stars, kept, gain + step) - 2.0 * chi_square(stars, kept, gain) +
                              chi_square(stars, kept, gain - step)) /
                             (step * step);
    estimate.gain = gain;
    estimate.used = used;
    if (used > 1 && curvature > 0.0) {
        estimate.error = std::sqrt(2.0 / curvature * chi_square(stars, kept, gain) / (used - 1));
    }
    return estimate;
}

// Both images of one size, with their pixels.
bool fit_possible(const image_record& subject, const image_record& aligned_template) {
    const std::size_t count = static_cast<std::size_t>(std::max(subject.width, 0)) *
                              static_cast<std::size_t>(std::max(subject.height, 0));
    return subject.width == aligned_template.width && subject.height == aligned_template.height && count > 0 &&
           subject.pixels.size() >= count && aligned_template.pixels.size() >= count;
}

// The fit on the subject's stars found (most significant first) of this full
// width at half maximum.
brightness_fit fit_on_stars(const image_record& subject, const image_record& aligned_template,
                            const std::vector<detected_star>& found_stars, double fwhm) {
    brightness_fit fit;
    if (!fit_possible(subject, aligned_template)) return fit;
    const joint_histograms joint = histograms_of_common_area(subject, aligned_template);
    const value_histogram subject_levels(joint.subject), template_levels(joint.template_values);
    if (subject_levels.total() == 0) return fit;
    fit.subject_sky = subject_levels.sky().level;
    fit.template_sky = template_levels.sky().level;
    const double subject_saturation = SATURATION_SHARE * highest_value(joint.subject);
    const double template_saturation = SATURATION_SHARE * highest_value(joint.template_values);

    aperture a;
    a.radius = std::clamp(APERTURE_IN_FWHM * fwhm, MIN_APERTURE, MAX_APERTURE);
    a.ring_inner = a.radius + RING_GAP;
    a.ring_outer = std::max(a.ring_inner + RING_WIDTH, 1.5 * a.radius);

    // Stars measured side by side, one slot each, gathered in order.
    const std::span<const detected_star> stars(found_stars.data(),
                                               std::min(found_stars.size(), std::size_t(STARS_MEASURED)));
    std::vector<star_pair> measured(stars.size());
    parallel_for_blocks(stars.size(), STARS_PER_BLOCK, [&](const work_block& block) {
        for (std::size_t i = block.begin; i < block.end; ++i) {
            const detected_star& star = stars[i];
            if (star.saturated) continue;
            measured[i] = measure_star(subject, aligned_template, star.x, star.y, a, subject_saturation,
                                       template_saturation);
        }
    });
    std::vector<star_pair> usable;
    for (const star_pair& star : measured) {
        if (star.usable) usable.push_back(star);
    }
    const gain_estimate gain = clipped_gain(usable);
    if (gain.used < MIN_STARS || !(gain.gain > 0.0) || !std::isfinite(gain.gain)) return fit;
    fit.gain = gain.gain;
    fit.gain_error = gain.error;
    fit.stars_used = gain.used;
    fit.offset = fit.subject_sky - fit.gain * fit.template_sky;
    fit.valid = true;
    return fit;
}

}  // namespace

brightness_fit fit_brightness(const image_record& subject, const image_record& aligned_template) {
    if (!fit_possible(subject, aligned_template)) return {};
    const subject_stars found = find_subject_stars(subject);
    return fit_on_stars(subject, aligned_template, found.stars, found.fwhm);
}

brightness_fit fit_brightness(const image_record& subject, const image_record& aligned_template,
                              const star_detection& subject_stars) {
    return fit_on_stars(subject, aligned_template, subject_stars.stars, FWHM_PER_SIGMA * subject_stars.star_width);
}

image_ptr apply_brightness(const image_record& aligned, const brightness_fit& fit,
                           const image_record* display_levels) {
    image_ptr scaled = image_create(aligned.width, aligned.height);
    if (scaled == nullptr) return nullptr;
    const std::size_t count = std::min(aligned.pixels.size(), scaled->pixels.size());
    parallel_for_blocks(count, PIXELS_PER_BLOCK, [&](const work_block& block) {
        for (std::size_t i = block.begin; i < block.end; ++i) {
            const std::int32_t value = aligned.pixels[i];
            if (!pixel_is_valid(value)) continue;  // stays blank
            // Held within the range first, then rounded by adding a half and
            // truncating (the value is positive by then).
            const double matched = std::clamp(fit.gain * value + fit.offset, static_cast<double>(PIXEL_VALID_MIN),
                                              static_cast<double>(PIXEL_VALID_MAX));
            scaled->pixels[i] = static_cast<std::int32_t>(matched + 0.5);
        }
    });
    std::copy(std::begin(aligned.object_name), std::end(aligned.object_name), std::begin(scaled->object_name));
    scaled->date_code = aligned.date_code;
    scaled->time_code = aligned.time_code;
    if (display_levels != nullptr) {
        take_display_levels(*scaled, *display_levels);
    } else {
        image_statistics(*scaled);
    }
    return scaled;
}
