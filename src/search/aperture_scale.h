// SPDX-License-Identifier: GPL-3.0-or-later
// The photometric scale of a pair from its clean stars' light in wide
// apertures: how much brighter every unchanged star is in the wider image
// than in the sharper one, whatever either image's PSF.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_record.h"
#include "search/psf_stamp_fit.h"

// The noise of one image's pixels: sky noise plus Poisson noise of the
// light above the sky where a gain (electrons per ADU) is known.
struct aperture_noise {
    double sky_noise = 1.0;
    double gain = 0.0;
};

struct aperture_scale {
    bool valid = false;  // false: fewer than min_stars stars measured
    double ratio = 1.0;  // wide light per sharp light
    double error = 0.0;  // its standard error from the stars' scatter
    int stars_used = 0;
};

// Light within radius of each star less the mean of a ring from radius + 2
// to 1.5 radius + 2 px, in both images, for the stars whose aperture and
// ring are whole in the frame and clear of the mask; then the ratio as the
// weighted least squares line through the origin of wide light against sharp
// light, each star's error its light's noise in both images plus 2 % of its
// light (no single star may carry the ratio), stars beyond 3 errors dropped
// in rounds. Another unchanged star in an aperture scales alike and does not
// bias the ratio.
aperture_scale measure_aperture_scale(const image_record& wide, const image_record& sharp,
                                      const std::vector<std::uint8_t>& unusable, const std::vector<stamp_centre>& stars,
                                      double radius, const aperture_noise& wide_noise,
                                      const aperture_noise& sharp_noise, int min_stars);
