// SPDX-License-Identifier: GPL-3.0-or-later
// The least-squares fit of the matching kernel on stamps about clean stars:
// the sharper image convolved by each basis function is fitted to the wider
// image, with a differential background, in rounds that drop the stamps
// whose residual is an outlier.
#pragma once

#include <vector>

#include "image/image_record.h"
#include "search/psf_kernel.h"

struct stamp_centre {
    int x = 0;
    int y = 0;
};

// The noise of the wider image's pixels, for the fit's weights: sky noise
// plus Poisson noise of the light above the sky where a gain is known; and
// the sharper image's sky noise carried through a kernel whose squares sum
// to kernel_square_sum.
struct stamp_noise {
    double wide_sky = 0.0;
    double wide_noise = 1.0;
    double wide_gain = 0.0;  // electrons per ADU; 0: no Poisson term
    double sharp_noise = 0.0;
    double kernel_square_sum = 1.0;
};

struct stamp_fit_options {
    int spatial_order = 0;  // 0, 1 or 2: coefficients and background constant, linear or quadratic across the frame
    int min_stamps = 10;    // fewer left after clipping: no fit
    double clip_sigma = 3.0;
    int clip_rounds = 5;
    // A stamp stays when its residual beyond the noise, relative to its own
    // light, is no outlier either (see fit_kernel).
    bool relative_clip = false;
    // Above 0: the kernel's sum at the frame's centre is held at this value
    // (the photometric scale measured beforehand) and only its shape, its
    // variation across the frame and the background are fitted.
    double held_sum = 0.0;
};

// Coefficients per spatial component c (1; then u and v, the position
// scaled to [-1, 1] across the frame; then u^2, u v and v^2): coefficients[c * (n + 1) + k] for
// basis function k < n, and [c * (n + 1) + n] the background.
struct kernel_fit {
    bool fitted = false;
    std::vector<double> coefficients;
    int stamps_used = 0;
    std::vector<bool> kept;       // per stamp: used in the final fit
    std::vector<double> stamp_chi2;  // per stamp: its chi^2 under the final fit
    double chi2_per_pixel = 0.0;  // of the kept stamps
};

// Fits wide(x, y) ~ sum_k a_k(u, v) (B_k * sharp)(x, y) + b(u, v) over the
// (2 stamp_half + 1)^2 pixels of each stamp, the kernel's coefficients and
// the background taken at each stamp's centre. The caller chose the stamps
// where both images are clean within stamp_half + the basis's half width.
// A held sum needs a basis whose first function has unit sum (make_kernel_basis's do).
kernel_fit fit_kernel(const image_record& wide, const image_record& sharp, const std::vector<stamp_centre>& stamps,
                      const kernel_basis& basis, int stamp_half, const stamp_noise& noise,
                      const stamp_fit_options& options);

// The spatial weights of the position: (1) for order 0, (1, u, v) for 1,
// (1, u, v, u^2, u v, v^2) for 2.
std::vector<double> spatial_weights(int spatial_order, double x, double y, int width, int height);
