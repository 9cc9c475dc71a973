// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for the direct interpolation: the same read with the cubics
// computed by GSL's polynomial interpolation. The direct path
// (lsu_read_pixel_direct and reorientate) must give its doubles, statuses and
// warnings bit for bit.
#pragma once

#include "image/image_record.h"

// lsu_read_pixel_direct's read, window and checks, with each cubic made by
// gsl_interp_polynomial over the four points. GSL's error handler is off
// during the read, so a position the interpolation refuses gives the
// out-of-range failure instead of ending the program; the installed handler is
// put back afterwards.
double lsu_read_pixel_gsl(const image_record& image, double x, double y, int& status, bool warnings = true);

// The same read before its checks: the cubic's value, whatever its range,
// with interpolated true; or, when the read ends before any interpolation,
// its BLANK_VALUE with interpolated false.
double lsu_read_pixel_gsl_value(const image_record& image, double x, double y, bool& interpolated);
