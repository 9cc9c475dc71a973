// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/writer_readback.h"

#include <fitsio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

// Reads written FITS and JPEG files back through CFITSIO and libjpeg, so that tests can compare
// headers, sizes and pixels. The FITS side carries one status through its calls and reports
// success at the end. The JPEG side decodes to RGB with library errors turned into a false return,
// then scans the raw bytes for the frame type.
fits_readback readback_fits(const std::string& path) {
    fits_readback result;
    fitsfile* file = nullptr;
    int status = 0;
    if (fits_open_diskfile(&file, path.c_str(), READONLY, &status) != 0) return result;
    int cards = 0;
    fits_get_hdrspace(file, &cards, nullptr, &status);
    // Header records are numbered from 1.
    for (int i = 1; i <= cards && status == 0; ++i) {
        char card[FLEN_CARD] = {};
        fits_read_record(file, i, card, &status);
        result.cards.emplace_back(card);
    }
    long axes[2] = {0, 0};
    fits_get_img_type(file, &result.bitpix, &status);
    // Unlike bitpix, this type takes the scaling keywords into account: 16-bit data with a BZERO
    // of 32768 counts as unsigned.
    fits_get_img_equivtype(file, &result.equivalent_type, &status);
    fits_get_img_dim(file, &result.naxis, &status);
    fits_get_img_size(file, 2, axes, &status);
    result.width = axes[0];
    result.height = axes[1];
    if (status == 0 && result.naxis == 2) {
        result.pixels.resize(static_cast<std::size_t>(axes[0] * axes[1]));
        // CFITSIO applies the scaling as it converts to int, so these are physical values, not the
        // stored ones.
        fits_read_img(file, TINT, 1, static_cast<LONGLONG>(result.pixels.size()), nullptr, result.pixels.data(),
                      nullptr, &status);
    }
    int ignored = 0;
    fits_close_file(file, &ignored);
    result.ok = status == 0;
    return result;
}

namespace {

// base must stay the first member: the library knows only its address, and the error handler casts
// that back to the whole struct.
struct readback_error {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default ends the process. The jump returns
// control to decode instead.
void readback_error_exit(j_common_ptr info) { std::longjmp(reinterpret_cast<readback_error*>(info->err)->jump, 1); }

// A baseline frame starts with the SOF0 marker (FF C0) before the first scan.
bool has_baseline_frame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Skips the two-byte start-of-image marker.
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xC0) return true;
        // C4 and CC lie in the range of frame markers but define Huffman tables and arithmetic
        // conditioning, so the search goes on past them.
        if (marker == 0xDA || (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC)) return false;
        // The big-endian length counts its own two bytes but not the marker: 00 43 is 67, so the
        // next marker is 69 bytes on.
        at += 2 + (static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
    }
    return false;
}

// Decodes into result; false on any library error. Only plain locals here,
// as the error handler jumps back into this frame.
bool decode(FILE* file, jpeg_readback& result) {
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    readback_error error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = readback_error_exit;
    // Set before the decompressor is created, so that errors there land here too. The zeroed
    // struct lets destroy run even when creation failed early.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    result.components = info.num_components;
    if (info.quant_tbl_ptrs[0] != nullptr) {
        result.luma_quant.assign(info.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
    }
    // Must follow jpeg_read_header, which sets a default output colour space. Grey files also come
    // out with three bytes a pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    result.width = static_cast<int>(info.output_width);
    result.height = static_cast<int>(info.output_height);
    result.rgb.resize(static_cast<std::size_t>(result.width) * result.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = result.rgb.data() + static_cast<std::size_t>(info.output_scanline) * result.width * 3;
        // Each call advances output_scanline, which moves the row pointer and ends the loop.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

jpeg_readback readback_jpeg(const std::string& path) {
    jpeg_readback result;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return result;
    result.ok = decode(file, result);
    std::fclose(file);
    if (result.ok) result.baseline = has_baseline_frame(path);
    return result;
}
