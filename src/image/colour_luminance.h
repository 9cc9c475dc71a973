// SPDX-License-Identifier: GPL-3.0-or-later
// One grey image from a colour one: the planes of a colour FITS cube, or the
// raw frame of a one-shot colour camera (a Bayer mosaic of red, green and
// blue pixels), in the file's own units.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/large_buffer.h"

// The mean of the first three planes (red, green and blue, equal weights:
// all the light a star gives counts alike, as a colour JPEG's grey is made);
// a fourth plane (alpha or weight) holds no light and is left out. planes
// holds plane_count planes of plane_pixels values one after another; NaN
// where any of the three is NaN.
unfilled_vector<float> planes_luminance(std::span<const float> planes, std::size_t plane_pixels);

// True for a header value that names a 2 x 2 Bayer pattern: RGGB, BGGR,
// GRBG or GBRG, in any case, trailing blanks allowed.
bool names_bayer_pattern(const std::string& value);

// The luminance of a Bayer mosaic at full size, each pixel the mean of the
// four 2 x 2 cells that hold it: a 3 x 3 filter of weights 1 2 1 / 2 4 2 /
// 1 2 1 (over 16), which gives every pixel, whatever its colour, red, green
// and blue in the proportions 1 : 2 : 1 of a 2 x 2 cell, so that no trace of
// the pattern is left, whichever of the four patterns the camera has, and
// the image keeps its size and its pixel grid (a star's centre, the WCS)
// unchanged. The edge pixels take mirrored neighbours (of the same colour);
// a pixel with a NaN among its nine is NaN.
unfilled_vector<float> mosaic_luminance(std::span<const float> mosaic, int width, int height);
