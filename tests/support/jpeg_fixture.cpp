// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/jpeg_fixture.h"

#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>

// Compresses the fixture's samples row by row through libjpeg into a file that is created or
// emptied first. The calls keep the order libjpeg needs: the input description comes before the
// defaults, and the overrides of those defaults come before compression starts.
void write_jpeg_fixture(const std::string& path, const jpeg_fixture& fixture) {
    FILE* output = std::fopen(path.c_str(), "wb");
    if (output == nullptr) throw std::runtime_error("write_jpeg_fixture: cannot create " + path);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, output);
    info.image_width = static_cast<JDIMENSION>(fixture.width);
    info.image_height = static_cast<JDIMENSION>(fixture.height);
    info.input_components = fixture.components;
    info.in_color_space = fixture.components == 1 ? JCS_GRAYSCALE : fixture.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    // The defaults would store RGB input as YCbCr. This call also rewrites the component table, so
    // the sampling loop must come after it.
    jpeg_set_colorspace(&info, info.in_color_space);
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    // Quality 100 brings every quantisation step down to 1.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(fixture.width) * fixture.components;
    while (info.next_scanline < info.image_height) {
        // libjpeg advances next_scanline itself. For 16 RGB pixels the stride is 48, so row 2
        // starts at sample 96.
        JSAMPROW row = const_cast<JSAMPLE*>(fixture.samples.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(output);
}
