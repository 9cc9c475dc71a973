// SPDX-License-Identifier: GPL-3.0-or-later
// A FITS image turned into the 8-bit picture a display program would save:
// BITPIX 8, the light square rooted between the darkest and the brightest
// pixel, so that it is no longer proportional to the sky's.
#pragma once

#include <filesystem>

// Writes the picture of the image at from to to (replacing it); false when
// from cannot be read. Throws std::runtime_error when the write fails.
bool write_picture_fits(const std::filesystem::path& from, const std::filesystem::path& to);
