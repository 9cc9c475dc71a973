// SPDX-License-Identifier: GPL-3.0-or-later
// The peaks of a significance image: pixels that stand a threshold above or
// below the image's sky level and are the largest of their 3 x 3
// neighbourhood (positive peaks and negative ones alike), merged so that one
// source gives one peak.
#pragma once

#include <vector>

#include "search/half_plane.h"
#include "search/significance_level.h"

struct significance_peak {
    int x = 0, y = 0;
    int sign = 1;               // +1: a maximum of the significance; -1: a minimum
    float significance = 0.0f;  // signed, as in the image
};

// The peaks of the width x height image (row by row; NaN pixels are never
// peaks and never beat a neighbour) that stand threshold or more above or
// below the image's level there (none given: zero), strongest first. Of two peaks of one sign within merge_radius, only the
// stronger stays. Ties of equal value go to the pixel earlier in the rows, so
// a flat top gives one peak. The result does not depend on the thread count.
std::vector<significance_peak> significance_peaks(const half_plane& significance, int width, int height,
                                                  double threshold, double merge_radius,
                                                  const significance_level& level = {});
