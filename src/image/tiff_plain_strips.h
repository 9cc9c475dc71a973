// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of an uncompressed TIFF image in strips read straight from the
// file's bytes, in blocks of rows side by side, rather than strip by strip
// through libtiff on one thread. libtiff still says where each strip lies.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Where the strips of an uncompressed image lie and how their rows are
// stored.
struct plain_strips {
    std::uint32_t height = 0;
    std::uint32_t rows_per_strip = 0;
    int planes = 1;                // one strip set a plane (separate planes), else 1
    std::size_t row_bytes = 0;     // one row of one strip
    std::size_t sample_bytes = 1;  // swapped to the machine's order when byte_swapped
    bool byte_swapped = false;
    std::vector<std::uint64_t> offsets;  // strip (plane * strips a plane + strip of the plane) -> file offset
};

// True, with strips set, when the image's strips are stored as they are
// (no compression, bits in the usual order, not tiled) and each strip's byte
// count holds its rows of row_bytes: then read_plain_strips gives the rows
// libtiff's decoding gives.
bool plain_strip_layout(TIFF* file, int planes, std::size_t row_bytes, std::size_t sample_bytes,
                        plain_strips& strips);

// Called with rows [row, row + rows) of a plane, row_bytes apart, samples
// in the machine's byte order. Called from several threads at once, never
// twice for one row.
using plain_rows_reader = std::function<void(int plane, std::uint32_t row, const unsigned char* bytes, std::uint32_t rows)>;

// Reads every row of every plane from the file open at descriptor and hands
// them to put. False when a read falls short (the file is shorter than its
// strips say); put may then have seen some of the rows.
bool read_plain_strips(int descriptor, const plain_strips& strips, const plain_rows_reader& put);
