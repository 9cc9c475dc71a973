// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tan_wcs.h"

#include "support/fits_pixels.h"

#include <cmath>
#include <utility>

namespace {

// Reads eight header keywords and uses them to project pixels to the sky and back through the
// tangent plane. The mapping between two images chains both directions: the subject's header takes
// a pixel to the sky, and the template's brings that position back to a pixel. Header angles and
// the CD matrix are in degrees, while sky positions pass between the functions in radians.
constexpr double DEGREE = 3.14159265358979323846 / 180.0;

}  // namespace

std::optional<tan_wcs> read_tan_wcs(const std::filesystem::path& file) {
    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_open_diskfile(&fits, file.c_str(), READONLY, &status) != 0) return std::nullopt;
    tan_wcs wcs{};
    if (fits_move_to_image(fits, status)) {
        const std::pair<const char*, double*> keys[] = {{"CRPIX1", &wcs.crpix1}, {"CRPIX2", &wcs.crpix2},
                                                        {"CRVAL1", &wcs.crval1}, {"CRVAL2", &wcs.crval2},
                                                        {"CD1_1", &wcs.cd11},    {"CD1_2", &wcs.cd12},
                                                        {"CD2_1", &wcs.cd21},    {"CD2_2", &wcs.cd22}};
        // CFITSIO calls do nothing once status is set, so the first missing keyword skips the rest
        // and the error survives to the check below.
        for (const auto& [name, value] : keys) fits_read_key(fits, TDOUBLE, name, value, nullptr, &status);
    } else if (status == 0) {
        status = NOT_IMAGE;
    }
    // Closing gets its own status, so it runs normally and cannot overwrite the result of the
    // reading.
    int ignored = 0;
    fits_close_file(fits, &ignored);
    if (status != 0) return std::nullopt;
    return wcs;
}

std::array<double, 2> pixel_to_sky(const tan_wcs& wcs, double x, double y) {
    // CRPIX counts from 1 and x, y from 0: with crpix1 = 1, pixel 0 has dx = 0.
    const double dx = x + 1 - wcs.crpix1, dy = y + 1 - wcs.crpix2;
    const double xi = (wcs.cd11 * dx + wcs.cd12 * dy) * DEGREE;
    const double eta = (wcs.cd21 * dx + wcs.cd22 * dy) * DEGREE;
    const double ra0 = wcs.crval1 * DEGREE, dec0 = wcs.crval2 * DEGREE;
    const double denominator = std::cos(dec0) - eta * std::sin(dec0);
    // atan2 keeps the right quadrant when the denominator turns negative beyond a pole. The right
    // ascension is not wrapped to one turn, which sky_to_pixel tolerates because it takes only its
    // sine and cosine.
    return {ra0 + std::atan2(xi, denominator),
            std::atan2(eta * std::cos(dec0) + std::sin(dec0), std::hypot(xi, denominator))};
}

std::array<double, 2> sky_to_pixel(const tan_wcs& wcs, const std::array<double, 2>& sky) {
    const double ra0 = wcs.crval1 * DEGREE, dec0 = wcs.crval2 * DEGREE;
    const double dra = sky[0] - ra0, dec = sky[1];
    // The cosine of the angular distance from the reference position: 1 at that point and 0 at
    // 90°, where the tangent plane has no image. Positions must lie nearer than that.
    const double cos_c = std::sin(dec0) * std::sin(dec) + std::cos(dec0) * std::cos(dec) * std::cos(dra);
    const double xi = std::cos(dec) * std::sin(dra) / cos_c / DEGREE;
    const double eta =
        (std::cos(dec0) * std::sin(dec) - std::sin(dec0) * std::cos(dec) * std::cos(dra)) / cos_c / DEGREE;
    // Solves the 2 x 2 CD system by its inverse, so the matrix must have a non-zero determinant.
    const double determinant = wcs.cd11 * wcs.cd22 - wcs.cd12 * wcs.cd21;
    const double dx = (wcs.cd22 * xi - wcs.cd12 * eta) / determinant;
    const double dy = (-wcs.cd21 * xi + wcs.cd11 * eta) / determinant;
    return {wcs.crpix1 + dx - 1, wcs.crpix2 + dy - 1};
}

std::array<double, 2> subject_to_template(const tan_wcs& template_wcs, const tan_wcs& subject_wcs, double x,
                                          double y) {
    return sky_to_pixel(template_wcs, pixel_to_sky(subject_wcs, x, y));
}
