// SPDX-License-Identifier: GPL-3.0-or-later
// The difference of a subject and its matched aligned template: what is
// brighter or fainter now. Values are centred on DIFFERENCE_ZERO (no
// change), brighter now above it; drawn with TRANSFORM_DIFFERENCE.
#pragma once

#include "image/display_transform.h"
#include "image/image_record.h"

struct difference_image {
    image_ptr image;     // null when the sizes differ or memory runs out
    double zero = DIFFERENCE_ZERO;
    double noise = 0.0;  // robust standard deviation of the differences, ADU (image->sky_noise)
};

// How far from a blank or saturated pixel the difference is left blank, px:
// the reach of the resampling's cubic kernel (2 px) under a rotation.
constexpr int SATURATION_REACH = 3;

// subject - (gain x aligned_template + offset) + DIFFERENCE_ZERO, rounded and
// held within 1 to 65535. Blank where either image is blank, and within
// SATURATION_REACH pixels of a blank or saturated (65535) pixel of either:
// there the resampled template, whose interpolation reaches that far, does
// not hold the template's light, and a saturated star's difference means
// nothing. The image's statistics are set; object name, date and time are
// the subject's.
difference_image make_difference(const image_record& subject, const image_record& aligned_template, double gain,
                                 double offset);
