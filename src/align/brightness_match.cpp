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

// Pixels above this share of an image's brightest value may be saturated or
// beyond the camera's linear range (cameras saturate below 65535, and a
// resampled saturated core is spread below its plateau): stars that reach
// there are left out.
constexpr double SATURATION_SHARE = 0.9;

// Stars fainter than this many noise deviations in the template are left out:
// their ratios are noise, and a new source has none.
constexpr double MIN_TEMPLATE_SIGNIFICANCE = 10.0;

// The clipped fit: a ratio further than this many of its deviations from the
// gain is an outlier (a variable star, a neighbour that changed, a cosmic
// ray). Every ratio's deviation holds a floor of this share of the gain (flat
// field, the aperture's share of the light), so that the brightest star does
// not decide alone.
constexpr double CLIP_IN_SIGMA = 3.0;
constexpr double SYSTEMATIC_SHARE = 0.02;
constexpr int CLIP_ROUNDS = 10;

constexpr std::size_t PIXELS_PER_BLOCK = std::size_t(1) << 18;
constexpr std::size_t ROWS_PER_BLOCK = 32;
constexpr std::size_t STARS_PER_BLOCK = 8;

// Images at least this wide and high are searched for stars at half their
// resolution (2 x 2 pixels averaged): a quarter of the work for the same
// bright stars, whose light is then measured at full resolution.
constexpr int BINNED_SEARCH_FROM = 1024;

struct star_light {
    bool usable = false;
    double flux = 0.0;   // sky-subtracted sum within the aperture, ADU
    double noise = 0.0;  // its standard deviation from the sky's noise, ADU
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

// The light of the star at (x, y): nothing when the aperture holds a blank or
// saturated pixel, or the ring reaches past the frame or is mostly unusable.
star_light measure_star(const image_record& image, double x, double y, const aperture& a, double saturation) {
    star_light light;
    const int reach = static_cast<int>(std::ceil(a.ring_outer));
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    if (cx - reach < 0 || cy - reach < 0 || cx + reach >= image.width || cy + reach >= image.height) return light;
    double sum = 0.0;
    int inside = 0, ring_pixels = 0;
    std::vector<double> ring;
    for (int py = cy - reach; py <= cy + reach; ++py) {
        for (int px = cx - reach; px <= cx + reach; ++px) {
            const double r2 = (px - x) * (px - x) + (py - y) * (py - y);
            const std::int32_t value = image.at(px, py);
            const bool usable = pixel_is_valid(value) && value < saturation;
            if (r2 <= a.radius * a.radius) {
                if (!usable) return light;
                sum += value;
                ++inside;
            } else if (r2 >= a.ring_inner * a.ring_inner && r2 <= a.ring_outer * a.ring_outer) {
                ++ring_pixels;
                if (usable) ring.push_back(value);
            }
        }
    }
    if (inside == 0 || static_cast<double>(ring.size()) < RING_MIN_SHARE * ring_pixels) return light;
    const double sky = median_of(ring);
    std::vector<double> deviations(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) deviations[i] = std::abs(ring[i] - sky);
    const double sky_noise = 1.4826 * median_of(deviations);
    light.usable = true;
    light.flux = sum - inside * sky;
    // The noise of the aperture's pixels and of the sky level taken off them.
    light.noise = sky_noise * std::sqrt(inside * (1.0 + static_cast<double>(inside) / ring.size()));
    return light;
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

struct flux_ratio {
    double value = 0.0;
    double deviation = 0.0;
};

struct gain_estimate {
    double gain = 1.0;
    double error = 0.0;
    int used = 0;
};

// The clipped weighted mean of the ratios, from their median.
gain_estimate clipped_gain(const std::vector<flux_ratio>& ratios) {
    gain_estimate estimate;
    if (ratios.empty()) return estimate;
    std::vector<double> values;
    for (const flux_ratio& r : ratios) values.push_back(r.value);
    double gain = median_of(values);
    std::vector<bool> kept(ratios.size(), true);
    for (int round = 0; round < CLIP_ROUNDS; ++round) {
        double weights = 0.0, weighted = 0.0;
        bool changed = false;
        for (std::size_t i = 0; i < ratios.size(); ++i) {
            const double floor = SYSTEMATIC_SHARE * gain;
            const double variance = ratios[i].deviation * ratios[i].deviation + floor * floor;
            const bool keep = std::abs(ratios[i].value - gain) <= CLIP_IN_SIGMA * std::sqrt(variance);
            changed |= keep != kept[i];
            kept[i] = keep;
            if (!keep) continue;
            weights += 1.0 / variance;
            weighted += ratios[i].value / variance;
        }
        if (weights <= 0.0) break;
        const double next = weighted / weights;
        const bool settled = !changed && std::abs(next - gain) <= 1e-6 * std::abs(gain);
        gain = next;
        if (settled) break;
    }
    double weights = 0.0, spread = 0.0;
    int used = 0;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        if (!kept[i]) continue;
        const double floor = SYSTEMATIC_SHARE * gain;
        const double variance = ratios[i].deviation * ratios[i].deviation + floor * floor;
        weights += 1.0 / variance;
        spread += (ratios[i].value - gain) * (ratios[i].value - gain) / variance;
        ++used;
    }
    estimate.gain = gain;
    estimate.used = used;
    estimate.error = used > 1 ? std::sqrt(spread / (used - 1) / weights) : 0.0;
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
    std::vector<flux_ratio> measured(stars.size());
    std::vector<std::uint8_t> usable(stars.size(), 0);
    parallel_for_blocks(stars.size(), STARS_PER_BLOCK, [&](const work_block& block) {
        for (std::size_t i = block.begin; i < block.end; ++i) {
            const detected_star& star = stars[i];
            if (star.saturated) continue;
            const star_light s = measure_star(subject, star.x, star.y, a, subject_saturation);
            if (!s.usable) continue;
            const star_light t = measure_star(aligned_template, star.x, star.y, a, template_saturation);
            if (!t.usable || !(t.flux > MIN_TEMPLATE_SIGNIFICANCE * t.noise)) continue;
            // r = S / T: dr = dS / T - S dT / T^2.
            const double ratio = s.flux / t.flux;
            measured[i] = {ratio, std::hypot(s.noise / t.flux, ratio * t.noise / t.flux)};
            usable[i] = 1;
        }
    });
    std::vector<flux_ratio> ratios;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        if (usable[i]) ratios.push_back(measured[i]);
    }
    const gain_estimate gain = clipped_gain(ratios);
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

image_ptr apply_brightness(const image_record& aligned, const brightness_fit& fit) {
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
    image_statistics(*scaled);
    return scaled;
}
