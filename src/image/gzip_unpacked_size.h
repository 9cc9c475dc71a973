// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory the FITS library takes to open a gzip-compressed file: it
// unpacks the whole file into one buffer, which it allocates at once at the
// size the gzip trailer gives (its last four bytes: the unpacked size modulo
// 2^32, which the library takes beyond 4 GB while it is below the compressed
// size). A trailer that contradicts the header, or claims more than the
// compressed bytes could unpack to, would make it allocate gigabytes for
// nothing: such a file is refused before the library sees it.
#pragma once

#include <optional>
#include <string>

#include "image/gzip_fits_header.h"

// Deflate's most bytes out of one byte in: a 258-byte match in two bits.
constexpr long long DEFLATE_MOST_RATIO = 1032;

struct gzip_unpacked_size {
    long long compressed_bytes = 0;  // the file's size on disk
    long long claimed_bytes = 0;     // what the library reads the trailer as, and allocates
};

// The trailer of the gzip file at path as the library reads it; nothing when
// the file cannot be read or is too short to hold one.
std::optional<gzip_unpacked_size> gzip_trailer_size(const std::string& path);

// The bytes the primary unit takes unpacked: its header (header_cards long)
// and its data, each in whole 2880-byte blocks.
long long primary_unit_bytes(std::size_t header_card_bytes, const claimed_image& image);

// Why the trailer's claim cannot be true ("" when it can): it claims more than
// the compressed bytes can unpack to, or less than the primary unit the header
// describes while no wrap past 4 GB is possible.
std::string gzip_claim_contradiction(const gzip_unpacked_size& size, long long primary_bytes);

// The bytes the library's buffer takes while the file is open: the trailer's
// claim, or the primary unit when that is larger (the buffer then grows to it).
long long gzip_unpack_bytes(const gzip_unpacked_size& size, long long primary_bytes);
