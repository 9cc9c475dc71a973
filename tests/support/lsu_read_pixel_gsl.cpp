// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/lsu_read_pixel_gsl.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>

#include <limits>

#include "align/gsl_errors.h"
#include "align/lsu_read_pixel.h"

namespace {

// Reads an image between its pixels with a 4 x 4 window and GSL cubics: four along the rows, then
// one down their results. The checked read wraps the raw one and passes on its value unchecked
// when no interpolation took place. One GSL workspace, made on the first interpolated read, serves
// all later ones.
constexpr int WINDOW = 4;
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// GSL's polynomial interpolation over four points, allocated once and reused
// for every read. Called only while GSL's error handler is off, so an error
// comes back as GSL_NAN instead of ending the program.
struct gsl_cubic {
    gsl_interp* interp = gsl_interp_alloc(gsl_interp_polynomial, WINDOW);
    gsl_interp_accel* accel = gsl_interp_accel_alloc();
    gsl_cubic() = default;
    gsl_cubic(const gsl_cubic&) = delete;
    gsl_cubic& operator=(const gsl_cubic&) = delete;
    ~gsl_cubic() {
        if (accel != nullptr) gsl_interp_accel_free(accel);
        if (interp != nullptr) gsl_interp_free(interp);
    }

    double operator()(const double abscissae[WINDOW], const double values[WINDOW], double at) const {
        if (interp == nullptr || accel == nullptr) return NOT_A_NUMBER;
        // The coefficients are worked out afresh for each set of four values and kept in interp,
        // which the const operator changes through its pointer. Reads share that storage, so they
        // must not overlap.
        if (gsl_interp_init(interp, abscissae, values, WINDOW) != GSL_SUCCESS) return NOT_A_NUMBER;
        return gsl_interp_eval(interp, abscissae, values, at, accel);
    }
};

}  // namespace

double lsu_read_pixel_gsl(const image_record& image, double x, double y, int& status, bool warnings) {
    bool interpolated = false;
    const double value = lsu_read_pixel_gsl_value(image, x, y, interpolated);
    // An early return skips lsu_checked_result.
    return interpolated ? lsu_checked_result(x, y, value, status, warnings) : value;
}

double lsu_read_pixel_gsl_value(const image_record& image, double x, double y, bool& interpolated) {
    int x0 = 0, y0 = 0;
    double value = BLANK_VALUE;
    interpolated = false;
    if (!lsu_place_window(image, x, y, x0, y0, value)) return value;
    interpolated = true;
    // The guard must come before the cubic, whose first construction already calls GSL, and it
    // lives until the return value has been computed.
    gsl_errors_returned guard;
    static const gsl_cubic cubic;
    // The abscissae are the image's own coordinates, so x and y go in unchanged: with x0 = 10 the
    // columns are 10 to 13, and x = 11.25 lies between the middle two.
    const double columns[WINDOW] = {double(x0), double(x0 + 1), double(x0 + 2), double(x0 + 3)};
    const double rows[WINDOW] = {double(y0), double(y0 + 1), double(y0 + 2), double(y0 + 3)};
    double along_x[WINDOW];
    for (int row = 0; row < WINDOW; ++row) {
        double values[WINDOW];
        for (int column = 0; column < WINDOW; ++column) values[column] = image.at(x0 + column, y0 + row);
        along_x[row] = cubic(columns, values, x);
    }
    return cubic(rows, along_x, y);
}
