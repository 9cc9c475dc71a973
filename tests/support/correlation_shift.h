// SPDX-License-Identifier: GPL-3.0-or-later
// The translation between two frames of one field from the cross-correlation
// of their smoothed, sky-subtracted pixels, for frames too faint for a good
// star fit. The peak is found among whole-pixel shifts near a rough guess and
// refined by a quadratic surface through its 3 x 3 neighbourhood.
#pragma once

#include <optional>

#include "support/fits_pixels.h"

struct correlation_settings {
    double smoothing = 2.0;  // Gaussian sigma applied after a 3 x 3 median, pixels
    int search = 4;          // whole pixels searched either side of the rough shift
    int background_block = 32;
};

// A frame prepared once for many correlations.
struct correlation_frame {
    pixel_frame smoothed;  // sky-subtracted, NaN where there is no value
};

correlation_frame prepare_for_correlation(const pixel_frame& frame, const correlation_settings& settings);

// The shift (dx, dy) for which template(x + dx, y + dy) best matches
// subject(x, y): a subject pixel lies on the template at (xs + dx, ys + dy),
// so x_offset = -dx, y_offset = -dy with no rotation. Nothing when the best
// whole-pixel shift lies on the edge of the searched square.
struct correlation_shift {
    double dx = 0.0;
    double dy = 0.0;
};
std::optional<correlation_shift> correlate_shift(const correlation_frame& template_frame,
                                                 const correlation_frame& subject_frame, double rough_dx,
                                                 double rough_dy, const correlation_settings& settings);
