// SPDX-License-Identifier: GPL-3.0-or-later
// Direct convolution of an image by a kernel given as a sum of separable
// terms, a band of rows at a time, so that bands can run on separate threads
// and only a band's worth of intermediate rows is held.
#pragma once

#include <cstdint>
#include <vector>

#include "search/psf_kernel.h"

// The image convolved by a kernel that varies across the frame, for the
// rows y_begin <= y < y_end: out[(y - y_begin) * width + x] = sum over the
// components c of w_c(x, y) (K_c * pixels)(x, y), K_c the kernel's
// components and w_c the spatial weights at the output pixel: (1) for one
// component, (1, u, v) for three, (1, u, v, u^2, u v, v^2) for six, u and v
// the position scaled to [-1, 1] across the frame. Where the kernel reaches
// past the frame (x or y within half of an edge) the output is 0: the
// caller masks it.
void convolve_band_varying(const std::int32_t* pixels, int width, int height, const shared_separable_kernel& kernel,
                           int half, int y_begin, int y_end, float* out);

// A float plane convolved by a kernel given as separable terms, their
// horizontal and vertical profiles of length 2 * half + 1, reaching only as
// far as the frame (height rows) goes: the sums are cut at the edges,
// nothing is set to 0, and NaN is taken as 0. rows holds the plane's rows
// from first_row on, at least those within half of the band (all of them,
// or a band's own); out gets the rows y_begin <= y < y_end.
void convolve_band_clipped(const float* rows, int first_row, int width, int height,
                           const std::vector<separable_term>& terms, int half, int y_begin, int y_end, float* out);
