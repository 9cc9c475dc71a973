// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fits_edits.h"

#include <fitsio.h>

#include <cmath>
#include <utility>

// Changes an existing FITS file in place, either its pixels or its header keys. Both functions
// pass one CFITSIO status through all their calls: after a failure the later calls do nothing, so
// a single test at the end covers the whole sequence. Stars are added to a copy of the image in
// memory, which is then written back whole.
bool add_round_stars(const std::filesystem::path& file, const std::vector<added_star>& stars, double sigma) {
    fitsfile* fits = nullptr;
    int status = 0;
    fits_open_diskfile(&fits, file.c_str(), READWRITE, &status);
    long size[2] = {0, 0};
    // If the open failed, the size stays 0 by 0, the pixel vector is empty and the loops below do
    // nothing.
    fits_get_img_size(fits, 2, size, &status);
    std::vector<double> pixels(static_cast<std::size_t>(size[0] * size[1]));
    long first[2] = {1, 1};
    fits_read_pix(fits, TDOUBLE, first, static_cast<LONGLONG>(pixels.size()), nullptr, pixels.data(), nullptr,
                  &status);
    for (const added_star& star : stars) {
        for (long y = 0; y < size[1]; ++y) {
            for (long x = 0; x < size[0]; ++x) {
                const double r2 = (x - star.x) * (x - star.x) + (y - star.y) * (y - star.y);
                // The limit is a squared distance, 10 px. With a peak of 1000 and a sigma of 2, a
                // pixel 2 px from the centre gains about 607.
                if (r2 < 100.0)
                    pixels[static_cast<std::size_t>(y * size[0] + x)] += star.peak * std::exp(-r2 / (2 * sigma * sigma));
            }
        }
    }
    fits_write_pix(fits, TDOUBLE, first, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
    fits_close_file(fits, &status);
    return status == 0;
}

bool write_tan_wcs(const std::filesystem::path& file, const tan_wcs& wcs) {
    fitsfile* fits = nullptr;
    int status = 0;
    fits_open_diskfile(&fits, file.c_str(), READWRITE, &status);
    // Arrays, not literals, because CFITSIO takes the value through a non-const pointer; the copy
    // in the loop below serves the same need.
    char ra[] = "RA---TAN", dec[] = "DEC--TAN";
    fits_update_key(fits, TSTRING, "CTYPE1", ra, nullptr, &status);
    fits_update_key(fits, TSTRING, "CTYPE2", dec, nullptr, &status);
    const std::pair<const char*, double> numbers[] = {
        {"CRPIX1", wcs.crpix1}, {"CRPIX2", wcs.crpix2}, {"CRVAL1", wcs.crval1}, {"CRVAL2", wcs.crval2},
        {"CD1_1", wcs.cd11},    {"CD1_2", wcs.cd12},    {"CD2_1", wcs.cd21},    {"CD2_2", wcs.cd22}};
    for (const auto& [key, value] : numbers) {
        double v = value;
        fits_update_key(fits, TDOUBLE, key, &v, nullptr, &status);
    }
    fits_close_file(fits, &status);
    return status == 0;
}
