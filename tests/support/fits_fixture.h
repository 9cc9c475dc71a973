// SPDX-License-Identifier: GPL-3.0-or-later
// Small FITS files for tests, written with CFITSIO.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct fits_fixture {
    int width = 0;
    int height = 0;
    int bitpix = 16;  // CFITSIO image type: BYTE_IMG, SHORT_IMG, USHORT_IMG, LONG_IMG, FLOAT_IMG, DOUBLE_IMG
    std::vector<double> values;  // width * height, row by row, first row first
    std::vector<std::pair<std::string, std::string>> text_keys;  // e.g. {"OBJECT", "NGC 1234"}
    std::vector<std::pair<std::string, double>> number_keys = {};  // e.g. {"CRPIX1", 50.5}
};

// Writes the fixture to path (replacing it). Throws std::runtime_error on a
// CFITSIO failure.
void write_fits_fixture(const std::string& path, const fits_fixture& fixture);
