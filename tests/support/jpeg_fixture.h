// SPDX-License-Identifier: GPL-3.0-or-later
// Small JPEG files for tests, written with libjpeg.
#pragma once

#include <string>
#include <vector>

struct jpeg_fixture {
    int width = 0;
    int height = 0;
    int components = 3;  // 1 (greyscale), 3 (RGB) or 4 (CMYK)
    std::vector<unsigned char> samples;  // width * height * components, row by row, top row first
};

// Writes the fixture to path at quality 100 with every component at full
// resolution, in its own colour space (RGB is stored as RGB), so that 8 x 8
// blocks of one colour read back exactly. Throws std::runtime_error when the
// file cannot be written.
void write_jpeg_fixture(const std::string& path, const jpeg_fixture& fixture);
