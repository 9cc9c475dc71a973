// SPDX-License-Identifier: GPL-3.0-or-later
// Edits of a FITS file that tests make after writing it: round stars added to
// its pixels, a TAN world coordinate system written into its header.
#pragma once

#include <filesystem>
#include <vector>

#include "support/tan_wcs.h"

struct added_star {
    double x, y;  // 0-based pixel
    double peak;  // ADU above what the pixel holds
};

// Adds each star as a Gaussian of this sigma (px), out to 10 px from its
// centre, to the file's image. False when the file cannot be read or written.
bool add_round_stars(const std::filesystem::path& file, const std::vector<added_star>& stars, double sigma);

// Writes CTYPE1/2 (RA---TAN, DEC--TAN), CRPIX, CRVAL and the CD matrix of wcs
// into the file's primary header. False when the file cannot be written.
bool write_tan_wcs(const std::filesystem::path& file, const tan_wcs& wcs);
