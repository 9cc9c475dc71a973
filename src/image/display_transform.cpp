// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/display_transform.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"

namespace {

// The divisors of the brightness factor and the gamma exponent per unit of
// factor: they set how bright a factor of 1.0 draws each stretch.
constexpr double LINEAR_DIVISOR = 3.75;
constexpr double LOG_DIVISOR = 3.9;
constexpr double GAMMA_EXPONENT = 1.8;

// Auto. Black sits two standard deviations of the sky below its level: about
// 2 per cent of the sky's pixels go black, so the sky shows as a dark grey
// with its grain visible and nothing faint is cut away, yet it does not look
// washed out. White sits at the bright level (BRIGHT_LEVEL_SHARE of the
// pixels below it): the stars and the galaxy fill the greys, only the cores
// of the brightest stars go white; but never closer than AUTO_MIN_SPAN sky
// deviations above the sky, so that a frame of nothing but sky is not
// stretched into pure noise. Between, asinh: linear over the first few
// deviations above black (the sky and faint stars keep their contrast),
// logarithmic above (bright stars and galaxy cores keep their shape). The
// factor multiplies the distance from black to white: a larger factor darkens
// everything above the sky and leaves black where it is.
constexpr double AUTO_BLACK_IN_SIGMA = 2.0;
constexpr double AUTO_MIN_SPAN = 12.0;
constexpr double AUTO_SOFTENING_IN_SIGMA = 3.0;

// Difference: white and black this many noise deviations from no change, at
// factor 1 (a larger factor widens the range: less contrast, darker change).
// Noise stays within the middle greys, while a new star of a few times the
// noise reaches white.
constexpr double DIFFERENCE_RANGE_IN_SIGMA = 5.0;

// The least noise the two levels assume, ADU: an image without noise (flat,
// or drawn) still gets a finite stretch.
constexpr double NOISE_FLOOR = 0.5;

// Keeps a zero or negative factor from giving an empty range.
constexpr double SMALLEST_SPAN = 1e-6;

bool is_defined(int type) {
    return type == TRANSFORM_LINEAR || type == TRANSFORM_LOG || type == TRANSFORM_GAMMA || type == TRANSFORM_AUTO ||
           type == TRANSFORM_DIFFERENCE;
}

void set_auto(const image_record& image, double factor, display_transform& transform) {
    const auto_levels levels = auto_levels_of(image);
    const double span = std::max(factor * (levels.white - levels.black), SMALLEST_SPAN);
    transform.offset = levels.black;
    transform.softening = levels.softening;
    transform.scale = 256.0 / std::asinh(span / transform.softening);
}

void set_difference(const image_record& image, double factor, display_transform& transform) {
    const double half_range =
        std::max(factor * DIFFERENCE_RANGE_IN_SIGMA * std::max(image.sky_noise, NOISE_FLOOR), SMALLEST_SPAN);
    transform.offset = DIFFERENCE_ZERO - half_range;
    transform.scale = 256.0 / (2.0 * half_range);
}

}  // namespace

auto_levels auto_levels_of(const image_record& image) {
    const double noise = std::max(image.sky_noise, NOISE_FLOOR);
    auto_levels levels;
    levels.black = image.sky_level - AUTO_BLACK_IN_SIGMA * noise;
    levels.white = std::max(image.bright_level, image.sky_level + AUTO_MIN_SPAN * noise);
    levels.softening = AUTO_SOFTENING_IN_SIGMA * noise;
    return levels;
}

transform_ptr transform_init(const image_record& image, double factor, int type) {
    auto transform = std::make_unique<display_transform>();
    const double low = image.lower_decile;
    const double high = image.upper_decile;
    const double range = static_cast<double>(image.upper_decile - image.lower_decile);

    // The black point lies half a range below the low level.
    transform->offset = low - range / 2.0;
    double top = high + range / 2.0;
    switch (type) {
    case TRANSFORM_LINEAR:
        transform->scale = 256.0 / (top - transform->offset) / (factor * LINEAR_DIVISOR);
        break;
    case TRANSFORM_LOG:
        transform->scale = 256.0 / std::log(top - transform->offset) / (factor * LOG_DIVISOR);
        break;
    case TRANSFORM_GAMMA:
        top = high + 2.0 * range;
        transform->scale = 256.0 / std::pow(top - transform->offset, factor * GAMMA_EXPONENT);
        break;
    case TRANSFORM_AUTO:
        set_auto(image, factor, *transform);
        break;
    case TRANSFORM_DIFFERENCE:
        set_difference(image, factor, *transform);
        break;
    default:
        gui_error(format_message("transform_init(): Undefined transform type.\n"));
        transform->scale = 0.0;
        break;
    }
    transform->factor = factor;
    transform->type = type;
    return transform;
}

int transform_do(const display_transform& transform, double value) {
    if (is_defined(transform.type) && !(value > transform.offset)) return 0;

    double grey = 0.0;
    switch (transform.type) {
    case TRANSFORM_LINEAR:
        grey = (value - transform.offset) * transform.scale;
        break;
    case TRANSFORM_LOG:
        grey = std::log(value - transform.offset) * transform.scale;
        break;
    case TRANSFORM_GAMMA:
        grey = std::pow(value - transform.offset, transform.factor * GAMMA_EXPONENT) * transform.scale;
        break;
    case TRANSFORM_AUTO:
        grey = std::asinh((value - transform.offset) / transform.softening) * transform.scale;
        break;
    case TRANSFORM_DIFFERENCE:
        grey = (value - transform.offset) * transform.scale;
        break;
    default:
        gui_error(format_message("transform_do(): Undefined transform type.\n"));
        grey = 0.0;
        break;
    }
    // Written so that a result that is not a number also gives black.
    if (!(grey >= 0.0)) grey = 0.0;
    if (grey > 255.0) grey = 255.0;
    return static_cast<int>(grey);  // truncation toward zero
}

void transform_free(transform_ptr transform) { transform.reset(); }
