// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/psf_match.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "align/brightness_match.h"
#include "align/source_list.h"
#include "image/difference_image.h"
#include "platform/parallel_blocks.h"
#include "search/aperture_scale.h"
#include "search/cosmic_ray_mask.h"
#include "search/difference_sky.h"
#include "search/matched_filter_score.h"
#include "search/pixel_mask.h"
#include "search/psf_kernel.h"
#include "search/psf_stamp_fit.h"
#include "search/separable_convolution.h"

namespace {

constexpr double FWHM_PER_SIGMA = 2.3548;
constexpr int BAND_ROWS = 64;
// Stars whose widths set the seeing of each image: the most significant
// clean ones, bright enough for a steady three-point width.
constexpr int WIDTH_STARS = 50;
constexpr double WIDTH_MIN_SIGNIFICANCE = 20.0;
constexpr int WIDTH_CLEAR_RADIUS = 4;
// The components of the kernel (the constant one, and those times u, v and
// their products, which weigh at most 1) are split together into separable
// terms until what is left of all of them is below this share of the
// constant component's norm. The singular values beyond are
// mostly the fit's noise in the polynomials; what is left changes a star's
// matched core by about this share of its peak, well below the Poisson
// noise of any unsaturated star (0.001 x 60000 ADU against 245 ADU).
constexpr double SEPARABLE_TOLERANCE = 1e-3;
// Stamps keep off pixels above this share of an image's brightest value.
constexpr double LINEAR_SHARE = 0.9;
// A neighbour brighter than this share of a star's peak within its stamp
// makes the star not isolated.
constexpr double NEIGHBOUR_SHARE = 0.1;
constexpr double RESAMPLED_SHARPEST_STAR_SHARE = 1.0;
// The kernel is fitted the other way round than the three-point widths say
// only where that leaves less than this share of the stamps' chi^2. Where
// both images have nearly one seeing either way fits about alike (within 2 %
// on generated pairs of one seeing), and the widths' choice stands; on the
// real pair whose widths mislead, the other way leaves a fifth.
constexpr double CLEARLY_BETTER_FIT = 0.75;
// The difference's sky level is measured in blocks of this side: a block's
// median holds to a fiftieth of the sky noise, and a star or source covers
// a small share of it.
constexpr int SKY_BLOCK = 128;

// A kernel as the output applies it: its spatial components (1, u, v, ...)
// split into separable terms that share their horizontal profiles, and per
// component its sum and its background.
struct matching_model {
    int half_width = 0;
    shared_separable_kernel kernel;
    std::vector<double> sums;
    std::vector<double> backgrounds;
    double square_sum = 1.0;  // of the kernel at the frame's centre
};

// A quantity that varies across the frame as the kernel does, its
// components (1, u, v, u^2, u v, v^2, as many as given), along one row
// (v fixed): a polynomial in u.
struct row_polynomial {
    float constant = 0.0f, linear = 0.0f, quadratic = 0.0f;
    float at(float u) const { return constant + u * (linear + u * quadratic); }
};

row_polynomial along_row(const std::vector<double>& components, double v) {
    double constant = components.empty() ? 0.0 : components[0], linear = 0.0, quadratic = 0.0;
    if (components.size() >= 3) {
        linear = components[1];
        constant += v * components[2];
    }
    if (components.size() >= 6) {
        quadratic = components[3];
        linear += v * components[4];
        constant += v * v * components[5];
    }
    return {static_cast<float>(constant), static_cast<float>(linear), static_cast<float>(quadratic)};
}

// What the noise of each image is made of, in its own units.
struct image_noise {
    double sky = 0.0;
    double sky_noise = 0.0;
    double gain = 0.0;  // electrons per ADU estimated from the sky; 0: unknown
};

// Without a known gain: where the sky's noise is Poisson noise of the sky's
// light (plus read noise), sky / noise^2 is the gain, low where read noise
// counts, which only overstates the Poisson noise.
image_noise noise_of(const image_record& image, double sky_noise, double known_gain) {
    image_noise noise;
    noise.sky = image.sky_level;
    noise.sky_noise = sky_noise > 0.0 ? sky_noise : 1.0;
    if (known_gain > 0.0) {
        noise.gain = known_gain;
    } else if (image.sky_level > noise.sky_noise) {
        noise.gain = image.sky_level / (noise.sky_noise * noise.sky_noise);
    }
    return noise;
}

double median_of(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

// The median three-point width of the image at the given star positions.
double seeing_at(const image_record& image, const std::vector<stamp_centre>& positions) {
    std::vector<double> widths;
    for (const stamp_centre& at : positions) {
        const double width = star_profile_width(image, at.x, at.y);
        if (width > 0.0 && width < 100.0) widths.push_back(width);
    }
    return median_of(widths);
}

// The chi^2 per stamp of a fit over the stamps that it and another fit of
// the same stamps both kept.
double shared_stamp_chi2(const kernel_fit& fit, const kernel_fit& other) {
    double sum = 0.0;
    int count = 0;
    for (std::size_t s = 0; s < fit.stamp_chi2.size() && s < other.kept.size(); ++s) {
        if (!fit.kept[s] || !other.kept[s]) continue;
        sum += fit.stamp_chi2[s];
        ++count;
    }
    return count > 0 ? sum / count : std::numeric_limits<double>::infinity();
}

psf_matched_difference empty_result(const std::string& reason) {
    psf_matched_difference result;
    result.fallback_reason = reason;
    return result;
}

// Writes difference and noise for every pixel: the wide image less the
// model of the sharp one, NaN where the mask is set or the kernel reaches
// past the frame.
void make_planes(psf_matched_difference& result, const image_record& wide, const image_record& sharp,
                 const matching_model& model, const image_noise& wide_noise, const image_noise& sharp_noise,
                 const std::vector<std::uint8_t>& mask) {
    const int width = wide.width, height = wide.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    result.difference.assign(pixels, nan);
    result.noise.assign(pixels, nan);
    const int h = model.half_width;
    const bool template_convolved = result.template_convolved;
    // The position scaled to [-1, 1] across the frame, as spatial_weights gives it.
    const double centre_x = std::max(0.5 * (width - 1), 0.5), centre_y = std::max(0.5 * (height - 1), 0.5);
    parallel_for_blocks(static_cast<std::size_t>(height), BAND_ROWS, [&](const work_block& block) {
        const int y0 = static_cast<int>(block.begin), y1 = static_cast<int>(block.end);
        std::vector<float> matched_band(static_cast<std::size_t>(y1 - y0) * width);
        convolve_band_varying(sharp.pixels.data(), width, height, model.kernel, h, y0, y1, matched_band.data());
        // In single precision, which holds a residual of 65535 ADU to a few
        // thousandths of an ADU, far below any pixel's noise; reciprocals
        // taken once, and the constants the band's own (not captured), so
        // that the row loop below vectorises.
        const float sky_variance = static_cast<float>(wide_noise.sky_noise * wide_noise.sky_noise +
                                                      sharp_noise.sky_noise * sharp_noise.sky_noise * model.square_sum);
        const float column_centre = static_cast<float>(centre_x), per_column_centre = static_cast<float>(1.0 / centre_x);
        const float wide_sky = static_cast<float>(wide_noise.sky), sharp_sky = static_cast<float>(sharp_noise.sky);
        const float per_wide_gain = wide_noise.gain > 0.0 ? static_cast<float>(1.0 / wide_noise.gain) : 0.0f;
        const float sharp_factor = sharp_noise.gain > 0.0 ? static_cast<float>(model.square_sum / sharp_noise.gain) : 0.0f;
        std::vector<float> residuals(width), variances(width), sums(width);
        float* residual_row = residuals.data();
        float* variance_row = variances.data();
        float* sum_row = sums.data();
        for (int y = std::max(y0, h); y < std::min(y1, height - h); ++y) {
            const double v = (y - centre_y) / centre_y;
            const row_polynomial background_along = along_row(model.backgrounds, v), sum_along = along_row(model.sums, v);
            const std::int32_t* wide_row = wide.pixels.data() + static_cast<std::size_t>(y) * width;
            const float* matched_row = matched_band.data() + static_cast<std::size_t>(y - y0) * width;
            // The whole row first, with no branch.
            for (int x = h; x < width - h; ++x) {
                const float u = (static_cast<float>(x) - column_centre) * per_column_centre;
                const float matched = matched_row[x];
                const float value = static_cast<float>(wide_row[x]);
                const float sum = sum_along.at(u);
                residual_row[x] = value - matched - background_along.at(u);
                // Divided by 1 where the sum is not positive, and then not added.
                const float divisor = sum > 0.0f ? sum : 1.0f;
                const float sharp_light = std::max(matched - sum * sharp_sky, 0.0f) * sharp_factor / divisor;
                variance_row[x] = sky_variance + std::max(value - wide_sky, 0.0f) * per_wide_gain +
                                  (sum > 0.0f ? sharp_light : 0.0f);
                sum_row[x] = sum;
            }
            for (int x = h; x < width - h; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * width + x;
                if (mask[p]) continue;
                const float residual = residual_row[x], variance = variance_row[x], sum = sum_row[x];
                if (template_convolved) {
                    result.difference[p] = static_cast<float>(residual);
                    result.noise.set(p, static_cast<float>(std::sqrt(variance)));
                } else {
                    result.difference[p] = static_cast<float>(-residual / sum);
                    result.noise.set(p, static_cast<float>(std::sqrt(variance) / std::fabs(sum)));
                }
            }
        }
    });
}

// The clean stars of the subject, most significant first: unsaturated, with
// a measured width, no unusable pixel of either image within reach and no
// bright neighbour within half_side; stamps at least half_side apart.
std::vector<stamp_centre> clean_stars(const star_detection& stars, const std::vector<std::uint8_t>& unusable,
                                      int width, int height, int reach, int half_side, double min_significance,
                                      std::size_t most) {
    std::vector<stamp_centre> chosen;
    const std::vector<detected_star>& list = stars.stars;
    for (std::size_t i = 0; i < list.size() && chosen.size() < most; ++i) {
        const detected_star& star = list[i];
        if (star.saturated || !(star.width > 0.0) || star.significance < min_significance) continue;
        const stamp_centre centre{static_cast<int>(std::lround(star.x)), static_cast<int>(std::lround(star.y))};
        if (!mask_clear_around(unusable, width, height, centre.x, centre.y, reach)) continue;
        bool isolated = true;
        for (std::size_t j = 0; j < list.size() && isolated; ++j) {
            if (j == i) continue;
            const detected_star& other = list[j];
            if (std::fabs(other.x - star.x) <= half_side && std::fabs(other.y - star.y) <= half_side &&
                (other.saturated || other.peak > NEIGHBOUR_SHARE * star.peak)) {
                isolated = false;
            }
        }
        for (const stamp_centre& taken : chosen) {
            if (std::abs(taken.x - centre.x) <= half_side && std::abs(taken.y - centre.y) <= half_side) isolated = false;
        }
        if (isolated) chosen.push_back(centre);
    }
    return chosen;
}

std::vector<std::uint8_t> combined_mask(const std::vector<std::uint8_t>& wide_unusable,
                                        const std::vector<std::uint8_t>& sharp_unusable, int width, int height,
                                        int half_width) {
    std::vector<std::uint8_t> mask = grow_mask(wide_unusable, width, height, SATURATION_REACH);
    const std::vector<std::uint8_t> sharp = grow_mask(sharp_unusable, width, height, SATURATION_REACH + half_width);
    for (std::size_t p = 0; p < mask.size(); ++p) mask[p] |= sharp[p];
    return mask;
}

// The background as the sky of the difference gives it: the fit's, fitted
// on stamps about stars, also takes up the stars' light in the stamps that
// the matched model misses or overshoots (with the sum held, the wider
// image's wings), and would leave the sky off zero; the surface measured on
// the difference is taken out and counted into the background (subject =
// scale x template + background either way round).
void level_sky(psf_matched_difference& result, int spatial_order) {
    const difference_sky sky =
        measure_difference_sky(result.difference, result.width, result.height, SKY_BLOCK, spatial_order);
    if (!sky.measured) return;
    subtract_difference_sky(result.difference, result.width, result.height, sky);
    result.background += sky.components[0];
}

// The brightness match in the same form: the template times the gain plus
// the offset, a kernel of one pixel.
psf_matched_difference brightness_difference(const image_record& subject, const image_record& aligned_template,
                                             const star_detection& subject_stars, const image_noise& subject_noise,
                                             const image_noise& template_noise,
                                             const std::vector<std::uint8_t>& subject_unusable,
                                             const std::vector<std::uint8_t>& template_unusable,
                                             psf_matched_difference result, const std::string& reason) {
    const brightness_fit fit = fit_brightness(subject, aligned_template, subject_stars);
    matching_model model;
    model.kernel.horizontal = {{1.0f}};
    model.kernel.vertical = {{{static_cast<float>(fit.gain)}}};
    model.sums = {fit.gain};
    model.backgrounds = {fit.offset};
    model.square_sum = fit.gain * fit.gain;
    result.template_convolved = true;
    result.kernel_fitted = false;
    result.fallback_reason = fit.valid ? reason : reason + "; the brightness match had too few stars as well";
    result.scale = fit.gain;
    result.background = fit.offset;
    result.stars_used = fit.stars_used;
    result.spatial_order = 0;
    result.kernel_sigma = 0.0;
    result.kernel_half_width = 0;
    if (!(result.psf_sigma > 0.0)) result.psf_sigma = subject_stars.star_width > 0.0 ? subject_stars.star_width : 1.0;
    make_planes(result, subject, aligned_template, model, subject_noise, template_noise,
                combined_mask(subject_unusable, template_unusable, subject.width, subject.height, 0));
    level_sky(result, 0);
    result.score_deviation = matched_filter_score(result.difference, result.noise, subject.width, subject.height,
                                                  result.psf_sigma, result.significance);
    return result;
}

}  // namespace

psf_matched_difference psf_match(const image_record& subject, const image_record& aligned_template,
                                 const star_detection& subject_stars, const psf_match_settings& settings) {
    const int width = subject.width, height = subject.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (width <= 0 || height <= 0 || aligned_template.width != width || aligned_template.height != height ||
        subject.pixels.size() < pixels || aligned_template.pixels.size() < pixels) {
        return empty_result("the subject and the aligned template differ in size");
    }
    psf_matched_difference result;
    result.width = width;
    result.height = height;
    std::vector<std::uint8_t> subject_unusable = unusable_pixels(subject);
    std::vector<std::uint8_t> template_unusable = unusable_pixels(aligned_template);
    const image_noise subject_noise = noise_of(
        subject, subject_stars.sky_noise > 0.0 ? subject_stars.sky_noise : subject.sky_noise, settings.subject_gain);
    const image_noise template_noise = noise_of(aligned_template, aligned_template.sky_noise, settings.template_gain);

    // Where stamps may lie: also off the pixels near either image's
    // brightest value, where a camera may already be saturated or beyond
    // its linear range below 65535 (a flat-topped star would bend the kernel).
    std::vector<std::uint8_t> unusable(subject_unusable);
    const double subject_linear = LINEAR_SHARE * subject.maximum;
    const double template_linear = LINEAR_SHARE * aligned_template.maximum;
    for (std::size_t p = 0; p < pixels; ++p) {
        unusable[p] |= template_unusable[p] | (subject.pixels[p] > subject_linear) |
                       (aligned_template.pixels[p] > template_linear);
    }

    // The seeing of both images, measured alike at the same bright stars.
    const std::vector<stamp_centre> bright =
        clean_stars(subject_stars, unusable, width, height, WIDTH_CLEAR_RADIUS, WIDTH_CLEAR_RADIUS,
                    WIDTH_MIN_SIGNIFICANCE, WIDTH_STARS);
    auto fall_back = [&](const std::string& reason) {
        return brightness_difference(subject, aligned_template, subject_stars, subject_noise, template_noise,
                                     subject_unusable, template_unusable, result, reason);
    };
    if (static_cast<int>(bright.size()) < settings.min_stars) {
        return fall_back("too few clean stars to fit a kernel: " + std::to_string(bright.size()) + " of at least " +
                         std::to_string(settings.min_stars));
    }
    result.subject_sigma = seeing_at(subject, bright);
    result.template_sigma = seeing_at(aligned_template, bright);
    if (!(result.subject_sigma > 0.0) || !(result.template_sigma > 0.0)) {
        return fall_back("the stars' widths could not be measured");
    }
    // Cosmic-ray hits and hot pixels in either image count as unusable: the
    // convolved image's would leave star-like blobs the kernel's size, the
    // other's a sharp spike, and neither may pull the kernel fit.
    // The aligned template's hits are spread by the resampling's
    // interpolation nearly as wide as its stars: a source in it alone is
    // taken for a hit up to the stars' median width, the subject's only
    // clearly below it (a new star there must never be masked).
    for (int image = 0; image < 2; ++image) {
        const bool of_subject = image == 0;
        sharp_hit_settings hit_settings;
        if (!of_subject) hit_settings.sharpest_star_share = RESAMPLED_SHARPEST_STAR_SHARE;
        const std::vector<std::uint8_t> hits =
            sharp_hits(of_subject ? subject : aligned_template, of_subject ? result.subject_sigma : result.template_sigma,
                       (of_subject ? subject_noise : template_noise).sky_noise,
                       (of_subject ? subject_noise : template_noise).gain, of_subject ? &aligned_template : &subject,
                       hit_settings);
        std::vector<std::uint8_t>& own = of_subject ? subject_unusable : template_unusable;
        for (std::size_t p = 0; p < pixels; ++p) {
            own[p] |= hits[p];
            unusable[p] |= hits[p];
        }
    }
    const double wide_sigma = std::max(result.subject_sigma, result.template_sigma);
    const double sharp_sigma = std::min(result.subject_sigma, result.template_sigma);
    const double sigma_match =
        std::max(settings.sigma_match_floor, std::sqrt(std::max(0.0, wide_sigma * wide_sigma - sharp_sigma * sharp_sigma)));
    const int half_width = std::clamp(static_cast<int>(std::ceil(settings.kernel_reach * sigma_match)),
                                      settings.min_half_width, settings.max_half_width);
    kernel_basis basis =
        make_kernel_basis({0.5 * sigma_match, sigma_match, 2.0 * sigma_match}, {4, 2, 2}, half_width);
    add_pixel_core(basis, settings.pixel_core_half);
    const int stamp_half = std::max(half_width, static_cast<int>(std::ceil(settings.stamp_in_fwhm * FWHM_PER_SIGMA * wide_sigma)));

    const std::vector<stamp_centre> stamps =
        clean_stars(subject_stars, unusable, width, height, stamp_half + half_width + SATURATION_REACH, stamp_half,
                    settings.min_star_significance, static_cast<std::size_t>(settings.max_stamps));
    if (static_cast<int>(stamps.size()) < settings.min_stars) {
        return fall_back("too few clean stars to fit a kernel: " + std::to_string(stamps.size()) + " of at least " +
                         std::to_string(settings.min_stars));
    }
    stamp_fit_options options;
    options.spatial_order = static_cast<int>(stamps.size()) >= settings.min_stars_spatial ? 1 : 0;
    if (settings.min_stars_quadratic > 0 && static_cast<int>(stamps.size()) >= settings.min_stars_quadratic) {
        options.spatial_order = 2;
    }
    options.min_stamps = settings.min_stars;
    options.clip_sigma = settings.clip_sigma;
    options.clip_rounds = settings.clip_rounds;
    options.relative_clip = settings.relative_clip;
    // The kernel fitted with one image convolved towards the other: the
    // scale measured in apertures first and held (aperture_in_fwhm), then
    // the shape on the stamps.
    auto fit_towards = [&](bool template_convolved) {
        const image_record& wide = template_convolved ? subject : aligned_template;
        const image_record& sharp = template_convolved ? aligned_template : subject;
        const image_noise& wide_noise = template_convolved ? subject_noise : template_noise;
        const image_noise& sharp_noise = template_convolved ? template_noise : subject_noise;
        stamp_fit_options own = options;
        if (settings.aperture_in_fwhm > 0.0) {
            const aperture_scale apertures = measure_aperture_scale(
                wide, sharp, unusable, stamps, settings.aperture_in_fwhm * FWHM_PER_SIGMA * wide_sigma,
                {wide_noise.sky_noise, wide_noise.gain}, {sharp_noise.sky_noise, sharp_noise.gain}, settings.min_stars);
            if (apertures.valid && apertures.ratio > 0.0) own.held_sum = apertures.ratio;
        }
        stamp_noise noise;
        noise.wide_sky = wide_noise.sky;
        noise.wide_noise = wide_noise.sky_noise;
        noise.wide_gain = wide_noise.gain;
        noise.sharp_noise = sharp_noise.sky_noise;
        noise.kernel_square_sum = std::min(1.0, 1.0 / (4.0 * M_PI * sigma_match * sigma_match));
        return fit_kernel(wide, sharp, stamps, basis, stamp_half, noise, own);
    };
    // The image of the narrower three-point width is convolved, unless the
    // other way round leaves clearly the smaller residual on the stamps both
    // fits keep. The width of the three central pixels misjudges a star whose
    // core is peaky but whose wings are wide (on a real pair the image whose
    // light is less concentrated in every aperture has the narrower such
    // width): convolving that image would call for a kernel that sharpens,
    // which the basis cannot give and which would amplify its noise. The
    // other fit costs little: the stamps are at most max_stamps whatever
    // the frame's size.
    result.template_convolved = result.template_sigma <= result.subject_sigma;
    kernel_fit fit = fit_towards(result.template_convolved);
    const kernel_fit other = fit_towards(!result.template_convolved);
    if (other.fitted &&
        (!fit.fitted || shared_stamp_chi2(other, fit) < CLEARLY_BETTER_FIT * shared_stamp_chi2(fit, other))) {
        fit = other;
        result.template_convolved = !result.template_convolved;
    }
    unusable.clear();
    unusable.shrink_to_fit();
    if (!fit.fitted) return fall_back("the kernel fit failed on " + std::to_string(stamps.size()) + " stars");
    const image_record& wide = result.template_convolved ? subject : aligned_template;
    const image_record& sharp = result.template_convolved ? aligned_template : subject;
    const image_noise& wide_noise = result.template_convolved ? subject_noise : template_noise;
    const image_noise& sharp_noise = result.template_convolved ? template_noise : subject_noise;
    result.psf_sigma = result.template_convolved ? result.subject_sigma : result.template_sigma;

    matching_model model;
    model.half_width = half_width;
    const int n = static_cast<int>(basis.functions.size());
    const int components = static_cast<int>(spatial_weights(options.spatial_order, 0, 0, 1, 1).size());
    kernel_measures centre;
    std::vector<std::vector<double>> images;
    for (int c = 0; c < components; ++c) {
        const std::vector<double> coefficients(fit.coefficients.begin() + c * (n + 1),
                                               fit.coefficients.begin() + c * (n + 1) + n);
        images.push_back(kernel_image(basis, coefficients));
        const kernel_measures measures = measure_kernel(images.back(), basis.size());
        model.sums.push_back(measures.sum);
        model.backgrounds.push_back(fit.coefficients[c * (n + 1) + n]);
        if (c == 0) centre = measures;
    }
    model.kernel = shared_separable_terms(images, basis.size(), SEPARABLE_TOLERANCE * kernel_norm(images[0]));
    if (!(centre.sum > 0.0)) return fall_back("the fitted kernel has no positive sum");
    model.square_sum = centre.sum_of_squares;

    result.kernel_fitted = true;
    result.fallback_reason.clear();
    result.stars_used = fit.stamps_used;
    result.spatial_order = options.spatial_order;
    result.kernel_sigma = centre.sigma;
    result.kernel_half_width = half_width;
    // Scale and background as subject = scale x template + background.
    result.scale = result.template_convolved ? centre.sum : 1.0 / centre.sum;
    result.background = result.template_convolved ? model.backgrounds[0] : -model.backgrounds[0] / centre.sum;

    const std::vector<std::uint8_t>& wide_unusable = result.template_convolved ? subject_unusable : template_unusable;
    const std::vector<std::uint8_t>& sharp_unusable = result.template_convolved ? template_unusable : subject_unusable;
    std::vector<std::uint8_t> mask = combined_mask(wide_unusable, sharp_unusable, width, height, half_width);
    subject_unusable = {};
    template_unusable = {};
    make_planes(result, wide, sharp, model, wide_noise, sharp_noise, mask);
    mask = {};
    level_sky(result, options.spatial_order);
    result.psf = measure_difference_psf(wide, stamps, result.psf_sigma, std::min(wide.clip_level, PIXEL_VALID_MAX));
    if (result.psf.values.empty()) result.psf = gaussian_difference_psf(result.psf_sigma);
    result.score_deviation =
        matched_filter_score(result.difference, result.noise, width, height, result.psf, result.significance);
    return result;
}
