// SPDX-License-Identifier: GPL-3.0-or-later
// Direct convolution of an image by a kernel given as a sum of separable
// terms, a band of rows at a time, so that bands can run on separate threads
// and only a band's worth of intermediate rows is held.
#pragma once

#include <cstdint>
#include <vector>

#include "search/psf_kernel.h"

// out[(y - y_begin) * width + x] = sum over the terms and offsets i, j in
// [-half, half] of vertical[j + half] * horizontal[i + half] * pixels(x + i, y + j)
// for the rows y_begin <= y < y_end. Where the kernel reaches past the frame
// (x or y within half of an edge) the output is 0: the caller masks it.
// scratch is reused between calls.
void convolve_band(const std::int32_t* pixels, int width, int height, const std::vector<separable_term>& terms,
                   int half, int y_begin, int y_end, float* out, std::vector<float>& scratch);

// The same for a float plane by one separable kernel, its horizontal and
// vertical profiles of length 2 * half + 1, reaching only as far as the
// frame (height rows) goes: the sums are cut at the edges, nothing is set to
// 0, and NaN is taken as 0. rows holds the plane's rows from first_row on,
// at least those within half of the band (all of them, or a band's own).
void convolve_band_clipped(const float* rows, int first_row, int width, int height,
                           const std::vector<float>& horizontal, const std::vector<float>& vertical, int half,
                           int y_begin, int y_end, float* out, std::vector<float>& scratch);
