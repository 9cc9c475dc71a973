// SPDX-License-Identifier: GPL-3.0-or-later
// The brightness model of a template-subject pair: the orientation that
// carries subject pixel coordinates onto the template, the brightness
// correction and a supernova term. The defaults are the first guess that the
// alignment run starts from.
#pragma once

#include <cstdint>

#include "align/orientation.h"

struct model_parameters {
    orientation placement;  // the fitted orientation
    double background = 0.0;
    double exposure = 1.0;
    double noise = 1.0;
    // Standard deviation, in pixels, of the Gaussian smoothing of the
    // template, less 0.001.
    double convolution_width = 0.001;
    std::int32_t supernova_flag = 0;
    double supernova_x = 0.0;
    double supernova_y = 0.0;
    double supernova_brightness = 0.0;
    double supernova_size = 1.0;
};
