// SPDX-License-Identifier: GPL-3.0-or-later
// Writing an image record to a new FITS file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "image/image_record.h"

// The longest output path a writer accepts.
constexpr std::size_t OUTPUT_PATH_LIMIT = 255;

// Writes image to a new FITS file at path (directory included), replacing any
// file of that name: a primary array of 16-bit unsigned integers (BITPIX 16,
// BZERO 32768), a HISTORY card naming the program and a DATE card. Negative
// and blank pixels are written as 0; the image is not changed. The path is
// used literally. An image that keeps its file's values (file_values) is
// written as those values instead, in the file's units: BITPIX -32, NaN where
// undefined. On failure, reported through gui_error, sets status to 1 and
// leaves no file; never sets status to 0. verbose logs a line before and
// after the writing.
void fits_make(const image_record& image, const std::string& path, int& status, bool verbose = true);

// What a written file says about its image besides the cards above.
struct fits_header_notes {
    // Header cards (80 characters each) carried on from the file the image
    // comes from, as fits_observation_cards gives them; written first, in
    // order. A card the library refuses is left out and said in the log.
    std::vector<std::string> cards;
    // HISTORY lines after the program's own: what the image is.
    std::vector<std::string> history;
};

// fits_make with these cards and HISTORY lines in the header as well.
void fits_make(const image_record& image, const std::string& path, const fits_header_notes& notes, int& status,
               bool verbose = true);

// A plane of floats (row by row, width x height) written as BITPIX -32 with
// the notes' cards and HISTORY lines, NaN pixels as NaN (what FITS floats
// mean by an undefined value). Otherwise as fits_make: the path taken
// literally, status 1 and no file on failure.
void fits_make_float(const std::vector<float>& pixels, int width, int height, const std::string& path,
                     const fits_header_notes& notes, int& status, bool verbose = true);
