// SPDX-License-Identifier: GPL-3.0-or-later
// A generated image as a JPEG picture for a person to look at.
#pragma once

#include <cstdint>
#include <vector>

#include "star_field/star_field.h"

// Grey levels 0 to 255 for every pixel, row by row: an asinh stretch from a
// little below the sky (black) up to the brightest pixel (white), which shows
// the faint stars and the galaxy's outskirts while keeping bright stars round.
std::vector<std::uint8_t> star_field_display_levels(const star_field_image& image);

// Writes the stretched picture to path (replaced if it exists), greyscale or
// RGB with three equal channels, quality 92. On failure an old file at path
// stays as it was, status is 1 and the reason went through gui_error.
void star_field_write_jpeg(const star_field_image& image, const char* path, bool rgb, int& status);
