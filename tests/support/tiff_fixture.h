// SPDX-License-Identifier: GPL-3.0-or-later
// Small TIFF and DNG files for tests and fuzz seeds, written with libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One TIFF image: its form and its samples.
struct tiff_fixture {
    int width = 0;
    int height = 0;
    int bits = 16;             // a sample: 8, 16, 32 or 64
    int format = 1;            // SAMPLEFORMAT_UINT 1, _INT 2, _IEEEFP 3
    int channels = 1;          // 1 grey, 3 RGB (photometric from it)
    bool alpha = false;        // one extra sample after the channels
    bool min_is_white = false; // grey with 0 white
    bool tiled = false;        // 16 x 16 tiles instead of strips
    bool separate = false;     // one plane a sample
    int compression = 1;       // COMPRESSION_NONE 1, _LZW 5, _ADOBE_DEFLATE 8, _PACKBITS 32773
    int rows_per_strip = 7;
    std::string date_time;     // the DateTime tag, none when empty
    // channels planes of width * height values, plane after plane, row 0
    // first in the file; written converted to the sample type (alpha: 1 or
    // its type's top).
    std::vector<double> values;
};

// Writes the fixture. Throws std::runtime_error when it cannot be written.
void write_tiff_fixture(const std::string& path, const tiff_fixture& fixture);

// A DNG of a 16-bit colour mosaic (pattern RGGB, 2 x 2), as a camera's raw
// frame: width * height values row by row, the camera's clock in DateTime
// when date_time is not empty. Throws std::runtime_error when it cannot be
// written.
void write_dng_fixture(const std::string& path, int width, int height, const std::vector<std::uint16_t>& mosaic,
                       const std::string& date_time = "");
