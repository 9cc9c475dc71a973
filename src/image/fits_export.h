// Writing an image record to a new FITS file.
#pragma once

#include <cstddef>
#include <string>

#include "image/image_record.h"

// The longest output path a writer accepts.
constexpr std::size_t OUTPUT_PATH_LIMIT = 255;

// Writes image to a new FITS file at path (directory included), replacing any
// file of that name: a primary array of 16-bit unsigned integers (BITPIX 16,
// BZERO 32768), a HISTORY card naming the program and a DATE card. Negative
// and blank pixels are written as 0; the image is not changed. The path is
// used literally. On failure, reported through gui_error, sets status to 1
// and leaves no file; never sets status to 0. verbose logs a line before and
// after the writing.
void fits_make(const image_record& image, const std::string& path, int& status, bool verbose = true);
