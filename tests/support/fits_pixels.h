// SPDX-License-Identifier: GPL-3.0-or-later
// The pixels of a FITS image as floating-point values, read straight from the
// file (not through the importer), for measurements that must not share the
// importer's whole-pixel conversion.
#pragma once

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include <fitsio.h>

struct pixel_frame {
    int width = 0;
    int height = 0;
    std::vector<double> values;  // element y * width + x; NaN where the file has no value
    double at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// Moves to the first HDU that holds a 2-D image: the primary, or the image
// extension of a tile-compressed file. False when there is none.
bool fits_move_to_image(fitsfile* fits, int& status);

// The image of the file (see fits_move_to_image); nothing when it cannot be read.
std::optional<pixel_frame> read_fits_pixels(const std::filesystem::path& file);
