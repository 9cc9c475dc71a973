// SPDX-License-Identifier: GPL-3.0-or-later
// Gaussian smoothing of one image into another, with the blank border and
// the blank holes that the resampling relies on.
#pragma once

#include "image/image_record.h"

constexpr int GAUSSIAN_MAX_HALF_WIDTH = 50;  // the kernel is at most 101 x 101

// Smooths source into destination with a Gaussian of standard deviation sigma
// over a (2 half_width + 1)-square window, half_width at most 50 (larger is
// cut to 50, negative taken as 0). Destination takes the source's size.
//
// A destination pixel is BLANK_VALUE when its window holds a BLANK_VALUE
// pixel or reaches past the left or top edge, into the last column or the
// last row; so every pixel within half_width of the left or top edge, or
// within half_width + 1 of the right or bottom edge, is blank. Otherwise it is
// the kernel-weighted mean of the window, truncated toward zero.
//
// A sigma of 0 (or not a number) gives the limit of the Gaussian: the centre
// weight alone. A source whose pixel array is shorter than width x height
// gives an all-blank destination.
void gaussian_smooth(const image_record& source, image_record& destination, double sigma, int half_width);

// True when every weight of the kernel but the centre's is zero (exp
// underflows for a sigma far below a pixel, or half_width is 0 or less):
// gaussian_smooth then only blanks the border and every pixel whose window
// holds a blank, and keeps each other pixel's value exactly.
bool gaussian_keeps_centre_only(double sigma, int half_width);
