// SPDX-License-Identifier: GPL-3.0-or-later
// The data of a FITS image stored plainly in its file (not tile-compressed,
// not unpacked by the library on opening) read straight from the file's
// bytes, in blocks side by side, rather than value by value through CFITSIO.
#pragma once

#include <fitsio.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "image/value_survey.h"

// Reads count bytes at offset, whatever the number of calls pread needs.
bool read_exactly(int descriptor, unsigned char* bytes, std::size_t count, off_t offset);

// BSCALE and BZERO (1 and 0 when missing); false when one cannot be read.
bool read_scaling(fitsfile* file, double& scale, double& offset);

// True, with data_start set, when the current image's data_bytes lie as they
// are in the file open at descriptor: the file CFITSIO reads is that file
// byte for byte (a file it unpacked on opening, gzip, has other bytes on
// disk), and it is long enough. A tile-compressed image is never plain.
bool data_plainly_on_disk(fitsfile* file, int descriptor, bool compressed, std::int64_t data_bytes,
                          LONGLONG& data_start);

// Where a plain image of floats, doubles or 32-bit integers keeps its values
// and how they are stored.
struct raw_value_layout {
    LONGLONG data_start = 0;
    int bitpix = 0;                // FLOAT_IMG, DOUBLE_IMG or LONG_IMG
    bool unsigned_offset = false;  // LONG_IMG with BZERO 2147483648
};

// True, with layout set, when the image holds count values as floats,
// doubles or 32-bit integers plainly on disk, unscaled (BSCALE 1, BZERO 0,
// or BZERO 2147483648 for unsigned 32-bit integers) and without a BLANK
// value: then read_raw_values gives what CFITSIO's read as float does.
bool plain_raw_values(fitsfile* file, int descriptor, bool compressed, int bitpix, std::int64_t count,
                      raw_value_layout& layout);

// The values of a plain image, as CFITSIO reads them as float with NaN for
// undefined: big-endian values, NaN and infinities read as NaN, zeros and
// values too small for a normal number (of their own type) as 0, doubles
// rounded to float (beyond its range: infinite), integers rounded to float.
// values has the size of the image (every plane). Returns the survey of the
// values (image/value_survey.h), noted block by block as they were read;
// none when a read fails.
std::optional<value_survey> read_raw_values(int descriptor, const raw_value_layout& layout, std::span<float> values);

// The same values, each one's float bits held in its pixel's place, for
// the value rule to map in place (value_mapping_of_bits, map_bits_counted):
// the values need no buffer of their own.
std::optional<value_survey> read_raw_values_into_pixels(int descriptor, const raw_value_layout& layout,
                                                        std::span<std::int32_t> pixels);
