// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the writers' output files back for tests: FITS through CFITSIO,
// JPEG through libjpeg, both taking the path literally.
#pragma once

#include <string>
#include <vector>

struct fits_readback {
    bool ok = false;  // false when the file is not a readable FITS image
    int bitpix = 0;
    int equivalent_type = 0;  // CFITSIO type with BZERO applied (USHORT_IMG, SHORT_IMG, ...)
    int naxis = 0;
    long width = 0;
    long height = 0;
    std::vector<int> pixels;         // row by row, first row first, BZERO applied
    std::vector<std::string> cards;  // every header card, 80 characters each
};

fits_readback readback_fits(const std::string& path);

struct jpeg_readback {
    bool ok = false;  // false when libjpeg cannot decode the file
    int width = 0;
    int height = 0;
    int components = 0;
    bool baseline = false;           // the frame is a baseline (SOF0) frame
    std::vector<int> luma_quant;     // the first quantisation table, 64 entries
    std::vector<unsigned char> rgb;  // decoded as RGB, row by row, top row first
    int sample(int x, int y, int channel) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + channel]; }
};

jpeg_readback readback_jpeg(const std::string& path);
