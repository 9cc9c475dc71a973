// SPDX-License-Identifier: GPL-3.0-or-later
// The gnomonic (TAN) world coordinate system of a FITS image header, and the
// pixel-to-pixel mapping that two such headers give for one field.
#pragma once

#include <array>
#include <filesystem>
#include <optional>

// Reference pixel (1-based), reference sky position in degrees and the CD
// matrix (degrees per pixel).
struct tan_wcs {
    double crpix1, crpix2, crval1, crval2, cd11, cd12, cd21, cd22;
};

// The WCS of the file's image: the primary HDU, or the first extension that
// holds an image when the primary is empty (a tile-compressed file). Nothing
// when a keyword is missing or the file cannot be read.
std::optional<tan_wcs> read_tan_wcs(const std::filesystem::path& file);

// Sky position (right ascension, declination in radians) of the 0-based pixel
// (x, y).
std::array<double, 2> pixel_to_sky(const tan_wcs& wcs, double x, double y);

// The 0-based pixel of a sky position (radians).
std::array<double, 2> sky_to_pixel(const tan_wcs& wcs, const std::array<double, 2>& sky);

// Where the subject's 0-based pixel (x, y) lies on the template, through the sky.
std::array<double, 2> subject_to_template(const tan_wcs& template_wcs, const tan_wcs& subject_wcs, double x,
                                          double y);
