// SPDX-License-Identifier: GPL-3.0-or-later
// The interpolated read of an image at a real position: the cubic through a
// 4 x 4 window of pixels, along x and then along y.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "image/image_record.h"

constexpr int LSU_MIN_SIZE = 5;  // smallest width and height that can be read

// The value of image at (x, y) by four-point polynomial interpolation: the
// cubic along x through each of the four rows of the window that starts at
// column floor(x - 1) and row floor(y - 1), then the cubic along y through
// the four row results (lsu_window_cubic). Near an edge the window is moved
// inward to start at column 0 (row 0) or at column width - 5 (row height - 5).
//
// Returns the value when it lies in 1 to 65535; BLANK_VALUE (status
// unchanged) when the window holds a BLANK_VALUE pixel, the image is under 5
// pixels wide or high (or its pixel array is short), or x or y is not a
// number. Otherwise, also when the position lies outside its window, logs
// "*** WARNING: lsu_read_pixel: Result of interpolation out of range ..." if
// warnings is on, sets status to 1 and returns 0. Never reads outside
// the pixel array. The results are GSL's polynomial interpolation's, double
// for double.
double lsu_read_pixel_direct(const image_record& image, double x, double y, int& status, bool warnings = true);

// The checks and window placement of a read: false, with value set to
// BLANK_VALUE, when the read ends before any interpolation (see
// lsu_read_pixel_direct); otherwise true, with the window's first column x0
// and first row y0.
bool lsu_place_window(const image_record& image, double x, double y, int& x0, int& y0, double& value);

// The last step of a read: r itself when 1 <= r <= 65535; otherwise the
// out-of-range warning (when warnings is on), status 1 and 0.
double lsu_checked_result(double x, double y, double r, int& status, bool warnings = true);

// The cubic through (a, v0), (a + 1, v1), (a + 2, v2), (a + 3, v3) at x,
// step for step as GSL computes it (gsl_poly_dd_init, gsl_poly_dd_eval): for
// consecutive integer abscissae the divisors a[j] - a[j - 1], a[j] - a[j - 2]
// and a[j] - a[j - 3] are exactly 1, 2 and 3. T is double, or a GCC vector of
// doubles that makes several reads side by side with the same operations.
// Always inlined: a caller compiled for wider vectors (AVX2) then gets the
// operations in its own instruction set, never a call across vector ABIs.
// lsu_cubic_into hands the result back through a reference: clang checks the
// vector ABI of a call before inlining it and refuses a 32-byte vector passed
// or returned by value by a function that is not itself built for AVX.
template <class T>
__attribute__((always_inline)) inline void lsu_cubic_into(T& result, const T& a, const T& v0, const T& v1,
                                                          const T& v2, const T& v3, const T& x) {
    T d1 = v1 - v0;
    T d2 = v2 - v1;
    T d3 = v3 - v2;
    d3 = (d3 - d2) / 2.0;
    d2 = (d2 - d1) / 2.0;
    d3 = (d3 - d2) / 3.0;
    result = d3;
    result = d2 + (x - (a + 2.0)) * result;
    result = d1 + (x - (a + 1.0)) * result;
    result = v0 + (x - a) * result;
}

template <class T>
__attribute__((always_inline)) inline T lsu_cubic(const T& a, const T& v0, const T& v1, const T& v2, const T& v3,
                                                  const T& x) {
    T result;
    lsu_cubic_into(result, a, v0, v1, v2, v3, x);
    return result;
}

// The interpolation of one 4 x 4 window that holds no BLANK_VALUE: window
// points at its top-left pixel, column x0 and row y0 of an image whose rows
// are stride pixels apart. Not a number when (x, y) lies outside the window's
// columns or rows, where GSL's evaluation refuses the point.
inline double lsu_window_cubic(const std::int32_t* window, std::ptrdiff_t stride, int x0, int y0, double x,
                               double y) {
    const double a = x0, b = y0;
    if (x < a || x > a + 3.0 || y < b || y > b + 3.0) return std::numeric_limits<double>::quiet_NaN();
    double along_x[4];
    for (int row = 0; row < 4; ++row) {
        const std::int32_t* pixel = window + row * stride;
        along_x[row] = lsu_cubic<double>(a, pixel[0], pixel[1], pixel[2], pixel[3], x);
    }
    return lsu_cubic<double>(b, along_x[0], along_x[1], along_x[2], along_x[3], y);
}
