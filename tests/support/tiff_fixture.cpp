// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tiff_fixture.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Writes test images through libtiff: tags first, then the samples, converted one by one into a
// byte buffer and handed over a block at a time. The general writer handles strips or tiles and
// interleaved or separate planes with the same loops, by choosing the block size and the number of
// planes beforehand. The DNG writer needs none of that and sends its mosaic as one strip. In both,
// a unique_ptr with this deleter closes the file on return and when an exception is thrown.
struct tiff_closer {
    void operator()(TIFF* file) const { TIFFClose(file); }
};

// Copies bytes rather than storing through a T pointer, as the place in the byte buffer need not
// be aligned for T.
template <class T>
void put(unsigned char* at, double value) {
    const T converted = static_cast<T>(value);
    std::memcpy(at, &converted, sizeof converted);
}

// Picks the C++ type from format and bits. The value must fit that type, because converting a
// double outside an integer type's range is undefined.
void put_sample(unsigned char* at, const tiff_fixture& f, double value) {
    if (f.format == SAMPLEFORMAT_IEEEFP) {
        if (f.bits == 32) put<float>(at, value); else put<double>(at, value);
        return;
    }
    const bool is_signed = f.format == SAMPLEFORMAT_INT;
    // The cast in put cuts the fraction off, so 2.7 would be stored as 2 without this rounding.
    value = std::round(value);
    switch (f.bits) {
        case 8: is_signed ? put<std::int8_t>(at, value) : put<std::uint8_t>(at, value); break;
        case 16: is_signed ? put<std::int16_t>(at, value) : put<std::uint16_t>(at, value); break;
        default: is_signed ? put<std::int32_t>(at, value) : put<std::uint32_t>(at, value); break;
    }
}

// Full opacity in the sample type: 65535 for 16-bit unsigned, 32767 for 16-bit signed, 1.0 for
// floating point.
double alpha_value(const tiff_fixture& f) {
    if (f.format == SAMPLEFORMAT_IEEEFP) return 1.0;
    return f.format == SAMPLEFORMAT_INT ? std::pow(2.0, f.bits - 1) - 1 : std::pow(2.0, f.bits) - 1;
}

}  // namespace

void write_tiff_fixture(const std::string& path, const tiff_fixture& f) {
    std::unique_ptr<TIFF, tiff_closer> file(TIFFOpen(path.c_str(), "w"));
    if (!file) throw std::runtime_error("cannot write " + path);
    TIFF* t = file.get();
    const int samples = f.channels + (f.alpha ? 1 : 0);
    // TIFFSetField is variadic and cannot convert its arguments, so each is cast to the width its
    // tag expects.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(f.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(f.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(f.bits));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t(f.format));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(samples));
    // Three channels win over min_is_white, which only has an effect on grey images.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 std::uint16_t(f.channels == 3 ? PHOTOMETRIC_RGB
                                               : f.min_is_white ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t(f.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(f.compression));
    // Comes after the samples per pixel, against which libtiff checks the number of extra samples.
    if (f.alpha) {
        const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &kind);
    }
    if (!f.date_time.empty()) TIFFSetField(t, TIFFTAG_DATETIME, f.date_time.c_str());
    const int block_width = f.tiled ? 16 : f.width;
    // A strip is never taller than the image: 7 rows a strip with a height of 5 gives one strip of
    // 5.
    const int block_height = f.tiled ? 16 : std::min(f.rows_per_strip, f.height);
    if (f.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, std::uint32_t(16));
        TIFFSetField(t, TIFFTAG_TILELENGTH, std::uint32_t(16));
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(block_height));
    }
    const std::size_t sample_bytes = f.bits / 8;
    // Separate planes hold one sample per pixel and are written one after another; interleaved
    // data is a single plane holding them all. RGB with alpha is thus 4 planes of 1 sample, or 1
    // plane of 4.
    const int block_samples = f.separate ? 1 : samples;
    const std::size_t plane = std::size_t(f.width) * f.height;
    const int planes = f.separate ? samples : 1;
    // One buffer serves all blocks. A 16-bit RGB tile takes 16 * 16 * 3 * 2 = 1536 bytes.
    std::vector<unsigned char> block(std::size_t(block_width) * block_height * block_samples * sample_bytes);
    for (int p = 0; p < planes; ++p) {
        for (int y0 = 0; y0 < f.height; y0 += block_height) {
            for (int x0 = 0; x0 < f.width; x0 += block_width) {
                // Tiles on the right and bottom edges are only partly covered. With a width of 20,
                // the second tile has 4 image columns, and the other 12 must be zeros rather than
                // left from the block before.
                std::fill(block.begin(), block.end(), 0);
                // The last strip holds only the rows that remain, 3 for a height of 10 with 7 a
                // strip, whereas a tile is written whole.
                const int rows = f.tiled ? block_height : std::min(block_height, f.height - y0);
                for (int y = 0; y < rows && y0 + y < f.height; ++y) {
                    for (int x = 0; x < block_width && x0 + x < f.width; ++x) {
                        for (int s = 0; s < block_samples; ++s) {
                            const int sample = f.separate ? p : s;
                            const std::size_t i = std::size_t(y0 + y) * f.width + x0 + x;
                            // The values are stored plane after plane whatever the file's layout.
                            // In a 4 x 2 image, pixel (1, 1) has i = 5, so its third channel is at
                            // 2 * 8 + 5 = 21. Alpha is not among the values, and at() throws if
                            // there are too few.
                            const double value = sample < f.channels ? f.values.at(sample * plane + i) : alpha_value(f);
                            put_sample(block.data() + ((std::size_t(y) * block_width + x) * block_samples + s) *
                                                          sample_bytes,
                                       f, value);
                        }
                    }
                }
                const tmsize_t size = tmsize_t(std::size_t(block_width) * rows * block_samples * sample_bytes);
                // libtiff finds the block number from the position and the plane. For interleaved
                // data p stays 0.
                const tmsize_t written =
                    f.tiled ? TIFFWriteEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, p), block.data(), size)
                            : TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y0, p), block.data(), size);
                if (written < 0) throw std::runtime_error("cannot write the image data of " + path);
            }
        }
    }
}

void write_dng_fixture(const std::string& path, int width, int height, const std::vector<std::uint16_t>& mosaic,
                       const std::string& date_time) {
    std::unique_ptr<TIFF, tiff_closer> file(TIFFOpen(path.c_str(), "w"));
    if (!file) throw std::runtime_error("cannot write " + path);
    TIFF* t = file.get();
    // The same four bytes serve as both the version and the backward version.
    static const std::uint8_t version[4] = {1, 4, 0, 0};
    static const std::uint16_t repeat[2] = {2, 2};
    static const std::uint8_t pattern[4] = {0, 1, 1, 2};  // red, green / green, blue
    // An identity matrix and an equal neutral leave the three colours unmixed and unweighted.
    static const float matrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    static const float neutral[3] = {1.0f, 1.0f, 1.0f};
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, std::uint32_t(0));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(16));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_CFA));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_NONE));
    // One strip spans the full height, so the single write to strip 0 below carries the whole
    // mosaic.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(height));
    TIFFSetField(t, TIFFTAG_MAKE, "Tarvelox");
    TIFFSetField(t, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Tarvelox Test Camera");
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    // Tags of variable length take a count before the pointer; those of fixed length, such as the
    // version and the repeat size, take the pointer alone.
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, std::uint16_t(21));
    if (!date_time.empty()) TIFFSetField(t, TIFFTAG_DATETIME, date_time.c_str());
    // The write call takes a non-const buffer, which libtiff may change in place, so the caller's
    // mosaic is copied.
    std::vector<std::uint16_t> copy = mosaic;
    // The size is in bytes and comes from the mosaic, not from width and height, so the caller
    // must pass width * height values: 8 values for 4 x 2 make 16 bytes.
    if (TIFFWriteEncodedStrip(t, 0, copy.data(), tmsize_t(copy.size() * 2)) < 0) {
        throw std::runtime_error("cannot write the raw data of " + path);
    }
}
