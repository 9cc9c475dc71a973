// SPDX-License-Identifier: GPL-3.0-or-later
// Reading TIFF images into image records.
#pragma once

#include <cstdint>
#include <string>

#include "image/import.h"

// Reads the first image of the TIFF file at the full path into a new record
// with its statistics. 8- and 16-bit unsigned grey images give their values
// as pixels, as 8- and 16-bit FITS images do (0 is blank); every other form
// (signed 16-bit, 32-bit integers, 32- and 64-bit floats, RGB, and whatever
// else libtiff can turn into 8-bit RGB: palettes, CMYK, YCbCr, fewer than 8
// bits a sample) is read as values, colour as its luminance
// (image/colour_luminance.h), and mapped by the value rule
// (image/value_mapping.h). Strips and tiles, contiguous and separate planes
// alike. The DateTime tag gives the date and time codes; the object name is
// left unset (the folder scan names the file by its file name). Null on
// failure, reported through gui_error in libtiff's own words; libtiff's
// warnings go to the log (when settings.warnings), never to standard error.
image_ptr import_tiff(const char* path, const import_settings& settings);

// The date and time codes of the DateTime tag of the TIFF file at the full
// path (-1 and -1 without one). False when the file cannot be opened as a
// TIFF file; nothing is printed.
bool tiff_date_peek(const std::string& path, std::int32_t& date_code, std::int32_t& time_code);
