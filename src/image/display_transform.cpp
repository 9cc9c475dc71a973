#include "image/display_transform.h"

#include <cmath>

#include "core/log.h"

namespace {

// The divisors of the brightness factor and the gamma exponent per unit of
// factor: they set how bright a factor of 1.0 draws each stretch.
constexpr double LINEAR_DIVISOR = 3.75;
constexpr double LOG_DIVISOR = 3.9;
constexpr double GAMMA_EXPONENT = 1.8;

}  // namespace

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
    const bool defined = transform.type == TRANSFORM_LINEAR || transform.type == TRANSFORM_LOG ||
                         transform.type == TRANSFORM_GAMMA;
    if (defined && !(value > transform.offset)) return 0;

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
