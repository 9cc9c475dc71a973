// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a camera's raw frames (CR2, CR3, NEF, ARW, DNG, ORF, RAF and the
// rest that LibRaw knows) into image records.
#pragma once

#include <cstdint>
#include <string>

#include "image/import.h"

// Reads the raw frame of the camera file at the full path into a new record
// with its statistics, as its luminance at full size: the visible part of a
// 2 x 2 colour mosaic (Bayer and the like) through mosaic_luminance
// (image/colour_luminance.h), as a FITS frame named by BAYERPAT is read; a
// monochrome sensor's values as they are; any other sensor (X-Trans, three
// colours a pixel, a linear DNG) through LibRaw's own linear interpolation in
// the camera's colours, as the mean of red, green and blue. The values are
// the camera's, black level included, mapped by the value rule
// (image/value_mapping.h). The camera's clock gives the date and time codes;
// the object name is left unset (the folder scan names the file by its file
// name). Null on failure, reported through gui_error with LibRaw's words.
image_ptr import_camera_raw(const char* path, const import_settings& settings);

// The date and time codes of the camera's clock in the raw file at the full
// path (-1 and -1 when it has none). False when LibRaw cannot open the file;
// nothing is printed.
bool camera_raw_date_peek(const std::string& path, std::int32_t& date_code, std::int32_t& time_code);
