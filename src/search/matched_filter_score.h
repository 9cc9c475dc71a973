// SPDX-License-Identifier: GPL-3.0-or-later
// The significance of a difference image: the difference filtered with the
// PSF over the noise of that filtered value, a matched-filter score.
#pragma once

#include <vector>

#include "search/difference_psf.h"
#include "search/half_plane.h"

// Per pixel sum_j P_j D_j / sqrt(sum_j P_j^2 N_j^2) over the pixels j near it
// whose difference is not NaN, P a Gaussian of psf_sigma (cut at twice its FWHM);
// NaN where the difference is NaN. For white noise of the given deviations
// this has unit variance; the convolved image's noise is correlated, which
// makes the filtered noise larger than the pixels' deviations say, so the
// score is then divided by its own robust deviation over the frame (a
// fixed grid of pixels: most of a frame is sky, and the sources' pixels are
// outliers to the robust measure). Returns that factor (1 when too few
// pixels are valid to measure it).
double matched_filter_score(const std::vector<float>& difference, const half_plane& noise, int width, int height,
                            double psf_sigma, half_plane& significance);

// The same with P the given PSF stamp (e.g. one measured at the stars of the
// wider image), split into a few separable terms for the convolution; every
// pixel NaN when the stamp is empty. The score is stored as it is found and
// then divided by the factor: rounded twice to 16 bits, within 1 part in 1000.
double matched_filter_score(const std::vector<float>& difference, const half_plane& noise, int width, int height,
                            const difference_psf& psf, half_plane& significance);

// The robust standard deviation (1.4826 times the median absolute
// deviation from the median) of the finite values of plane on a grid of
// every step-th pixel in each direction; 0 when there are none.
double robust_deviation(const std::vector<float>& plane, int width, int height, int step);
double robust_deviation(const half_plane& plane, int width, int height, int step);
