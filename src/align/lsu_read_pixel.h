// The interpolated read of an image at a real position: the cubic through a
// 4 x 4 window of pixels, along x and then along y.
#pragma once

#include "image/image_record.h"

constexpr int LSU_MIN_SIZE = 5;  // smallest width and height that can be read

// The value of image at (x, y) by GSL's four-point polynomial interpolation:
// the cubic along x through each of the four rows of the window that starts
// at column floor(x - 1) and row floor(y - 1), then the cubic along y through
// the four row results. Near an edge the window is moved inward to start at
// column 0 (row 0) or at column width - 5 (row height - 5).
//
// Returns the value when it lies in 1 to 65535; BLANK_VALUE (status
// unchanged) when the window holds a BLANK_VALUE pixel, the image is under 5
// pixels wide or high (or its pixel array is short), or x or y is not a
// number. Otherwise, also when the interpolation fails (a position outside
// its window), logs "*** WARNING: lsu_read_pixel: Result of interpolation out
// of range ..." if DISPLAY_WARNINGS is on, sets status to 1 and returns 0.
// Never reads outside the pixel array; a GSL error never ends the program.
double lsu_read_pixel(const image_record& image, double x, double y, int& status);

// The same read without GSL: the divided differences and their evaluation in
// GSL's own order of operations, so that it gives the same doubles, the same
// status and the same warning. This is the path that reorientation uses.
double lsu_read_pixel_direct(const image_record& image, double x, double y, int& status);
