// SPDX-License-Identifier: GPL-3.0-or-later
// Display transforms: the one stretch from 32-bit pixel values to grey levels
// 0 to 255, used for drawing image slots on screen and for JPEG output.
#pragma once

#include <cstdint>
#include <memory>

#include "image/image_record.h"

// Transform type codes.
constexpr int TRANSFORM_LINEAR = 2001;
constexpr int TRANSFORM_LOG = 2002;
constexpr int TRANSFORM_GAMMA = 2003;
// Black a little below the sky, white at the bright level, an asinh curve
// between: levels that follow the image rather than its deciles.
constexpr int TRANSFORM_AUTO = 2004;
// For a difference image: mid grey at DIFFERENCE_ZERO (no change), white
// brighter now, black fainter now, over a range set by the noise.
constexpr int TRANSFORM_DIFFERENCE = 2005;

// The value of a difference image where nothing changed.
constexpr std::int32_t DIFFERENCE_ZERO = 32768;

// One transform, made for one image at the start of a rendering pass.
struct display_transform {
    double scale = 0.0;   // multiplier of the shaped value; 0 for an undefined type
    double offset = 0.0;  // black point: every value at or below it maps to 0
    double factor = 1.0;  // brightness factor (larger is darker); gamma uses it again
    int type = TRANSFORM_LINEAR;
    double softening = 0.0;  // Auto: the step above black where the asinh curve turns from linear to logarithmic
};

using transform_ptr = std::unique_ptr<display_transform>;

// The levels of the Auto stretch at factor 1, from the image's statistics.
struct auto_levels {
    double black = 0.0;      // a little below the sky: grey 0 at and below it
    double white = 0.0;      // grey 255 from here up
    double softening = 0.0;  // the asinh curve is linear up to about this far above black
};

auto_levels auto_levels_of(const image_record& image);

// A transform for image at the brightness factor and of the type given.
// Linear, Log and Gamma are anchored on its lower_decile and upper_decile;
// Auto on its sky_level, sky_noise and bright_level; Difference on
// DIFFERENCE_ZERO and sky_noise (the statistics hold the levels, so nothing
// is measured here). Always returns a record; an
// undefined type is reported through gui_error and gets scale 0.
transform_ptr transform_init(const image_record& image, double factor, int type);

// The grey level 0 to 255 of value, truncated toward zero. An undefined type
// is reported through gui_error on every call and gives 0.
int transform_do(const display_transform& transform, double value);

// Releases a transform (the end of a rendering pass).
void transform_free(transform_ptr transform);
