#include "align/lsu_read_pixel.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "shell/config.h"
#include "shell/log.h"

namespace {

constexpr int WINDOW = 4;
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The first column (row) of the window for a position: floor(position - 1),
// moved inward to 0 or to size - 5 near the edges. Position is not a number.
int window_start(double position, int size) {
    const double start = std::floor(position - 1.0);
    if (start < 0.0) return 0;
    if (start > size - LSU_MIN_SIZE) return size - LSU_MIN_SIZE;
    return static_cast<int>(start);
}

// The window placement, blank test and range test that both paths share;
// cubic(abscissae, values, at) is the four-point interpolation.
template <class Cubic>
double read_pixel(const image_record& image, double x, double y, int& status, const Cubic& cubic) {
    if (image.width < LSU_MIN_SIZE || image.height < LSU_MIN_SIZE) return BLANK_VALUE;
    if (image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return BLANK_VALUE;
    }
    if (std::isnan(x) || std::isnan(y)) return BLANK_VALUE;

    const int x0 = window_start(x, image.width);
    const int y0 = window_start(y, image.height);
    double values[WINDOW][WINDOW];
    for (int row = 0; row < WINDOW; ++row) {
        for (int column = 0; column < WINDOW; ++column) {
            const std::int32_t value = image.at(x0 + column, y0 + row);
            if (value == BLANK_VALUE) return BLANK_VALUE;
            values[row][column] = value;
        }
    }

    const double columns[WINDOW] = {double(x0), double(x0 + 1), double(x0 + 2), double(x0 + 3)};
    const double rows[WINDOW] = {double(y0), double(y0 + 1), double(y0 + 2), double(y0 + 3)};
    double along_x[WINDOW];
    for (int row = 0; row < WINDOW; ++row) along_x[row] = cubic(columns, values[row], x);
    double result = cubic(rows, along_x, y);

    if (result >= 1.0 && result <= 65535.0) return result;
    // One spelling of "not a number" in the warning, whichever path made it.
    if (std::isnan(result)) result = NOT_A_NUMBER;
    if (DISPLAY_WARNINGS) {
        format_message("*** WARNING: lsu_read_pixel: Result of interpolation out of range @(%f,%f); val = %f\n", x,
                       y, result);
        gui_log(message_buffer);
    }
    status = 1;
    return 0.0;
}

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
        if (gsl_interp_init(interp, abscissae, values, WINDOW) != GSL_SUCCESS) return NOT_A_NUMBER;
        return gsl_interp_eval(interp, abscissae, values, at, accel);
    }
};

// Turns GSL's error handler off for its lifetime and then puts back whatever
// handler was installed.
class gsl_errors_returned {
public:
    gsl_errors_returned() : previous_(gsl_set_error_handler_off()) {}
    ~gsl_errors_returned() { gsl_set_error_handler(previous_); }
    gsl_errors_returned(const gsl_errors_returned&) = delete;
    gsl_errors_returned& operator=(const gsl_errors_returned&) = delete;

private:
    gsl_error_handler_t* previous_;
};

// The cubic through (a[i], v[i]) at x by Newton's divided differences, step
// for step as GSL computes them (gsl_poly_dd_init, gsl_poly_dd_eval), for
// abscissae that are consecutive integers: the differences a[j] - a[j - 1],
// a[j] - a[j - 2] and a[j] - a[j - 3] are then exactly 1, 2 and 3.
double direct_cubic(const double a[WINDOW], const double v[WINDOW], double x) {
    // gsl_interp_eval refuses a point outside the abscissae.
    if (x < a[0] || x > a[3]) return NOT_A_NUMBER;
    double d1 = v[1] - v[0];
    double d2 = v[2] - v[1];
    double d3 = v[3] - v[2];
    d3 = (d3 - d2) / 2.0;
    d2 = (d2 - d1) / 2.0;
    d3 = (d3 - d2) / 3.0;
    double result = d3;
    result = d2 + (x - a[2]) * result;
    result = d1 + (x - a[1]) * result;
    result = v[0] + (x - a[0]) * result;
    return result;
}

}  // namespace

double lsu_read_pixel(const image_record& image, double x, double y, int& status) {
    gsl_errors_returned guard;
    static const gsl_cubic cubic;
    return read_pixel(image, x, y, status, cubic);
}

double lsu_read_pixel_direct(const image_record& image, double x, double y, int& status) {
    return read_pixel(image, x, y, status, direct_cubic);
}
