#include "align/lsu_read_pixel.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "align/gsl_errors.h"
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

// The checks and window placement of a read. Returns false, with value set,
// when the read ends before any interpolation.
bool place_window(const image_record& image, double x, double y, int& x0, int& y0, double& value) {
    value = BLANK_VALUE;
    if (image.width < LSU_MIN_SIZE || image.height < LSU_MIN_SIZE) return false;
    if (image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return false;
    }
    if (std::isnan(x) || std::isnan(y)) return false;
    x0 = window_start(x, image.width);
    y0 = window_start(y, image.height);
    for (int row = 0; row < WINDOW; ++row) {
        for (int column = 0; column < WINDOW; ++column) {
            if (image.at(x0 + column, y0 + row) == BLANK_VALUE) return false;
        }
    }
    return true;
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

}  // namespace

double lsu_checked_result(double x, double y, double r, int& status) {
    if (r >= 1.0 && r <= 65535.0) return r;
    // One spelling of "not a number" in the warning, whichever path made it.
    if (std::isnan(r)) r = NOT_A_NUMBER;
    if (DISPLAY_WARNINGS) {
        format_message("*** WARNING: lsu_read_pixel: Result of interpolation out of range @(%f,%f); val = %f\n", x,
                       y, r);
        gui_log(message_buffer);
    }
    status = 1;
    return 0.0;
}

double lsu_read_pixel(const image_record& image, double x, double y, int& status) {
    int x0 = 0, y0 = 0;
    double value = BLANK_VALUE;
    if (!place_window(image, x, y, x0, y0, value)) return value;
    gsl_errors_returned guard;
    static const gsl_cubic cubic;
    const double columns[WINDOW] = {double(x0), double(x0 + 1), double(x0 + 2), double(x0 + 3)};
    const double rows[WINDOW] = {double(y0), double(y0 + 1), double(y0 + 2), double(y0 + 3)};
    double along_x[WINDOW];
    for (int row = 0; row < WINDOW; ++row) {
        double values[WINDOW];
        for (int column = 0; column < WINDOW; ++column) values[column] = image.at(x0 + column, y0 + row);
        along_x[row] = cubic(columns, values, x);
    }
    return lsu_checked_result(x, y, cubic(rows, along_x, y), status);
}

double lsu_read_pixel_direct(const image_record& image, double x, double y, int& status) {
    int x0 = 0, y0 = 0;
    double value = BLANK_VALUE;
    if (!place_window(image, x, y, x0, y0, value)) return value;
    const std::int32_t* window = image.pixels.data() + static_cast<std::ptrdiff_t>(y0) * image.width + x0;
    return lsu_checked_result(x, y, lsu_window_cubic(window, image.width, x0, y0, x, y), status);
}
