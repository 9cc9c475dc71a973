// Display transforms: the one stretch from 32-bit pixel values to grey levels
// 0 to 255, used for drawing image slots on screen and for JPEG output.
#pragma once

#include <memory>

#include "image/image_record.h"

// Transform type codes.
constexpr int TRANSFORM_LINEAR = 2001;
constexpr int TRANSFORM_LOG = 2002;
constexpr int TRANSFORM_GAMMA = 2003;

// One transform, made for one image at the start of a rendering pass.
struct display_transform {
    double scale = 0.0;   // multiplier of the shaped value; 0 for an undefined type
    double offset = 0.0;  // black point: every value at or below it maps to 0
    double factor = 1.0;  // brightness factor (larger is darker); gamma uses it again
    int type = TRANSFORM_LINEAR;
};

using transform_ptr = std::unique_ptr<display_transform>;

// A transform for image, anchored on its lower_decile and upper_decile, at the
// brightness factor and of the type given. Always returns a record; an
// undefined type is reported through gui_error and gets scale 0.
transform_ptr transform_init(const image_record& image, double factor, int type);

// The grey level 0 to 255 of value, truncated toward zero. An undefined type
// is reported through gui_error on every call and gives 0.
int transform_do(const display_transform& transform, double value);

// Releases a transform (the end of a rendering pass).
void transform_free(transform_ptr transform);
