// SPDX-License-Identifier: GPL-3.0-or-later
// The header of a gzip-compressed FITS file, read through zlib from the
// start of the file without unpacking the rest: a few kilobytes of a file
// that may unpack to gigabytes. The folder scan peeks at the object and the
// time this way, and the import checks the size the file claims before the
// library unpacks all of it into memory.
#pragma once

#include <optional>
#include <string>

// True when the file starts with the gzip signature.
bool is_gzip_file(const std::string& path);

// The primary header's cards (80 characters each, up to and including END),
// or nothing when the file cannot be read or holds no FITS header there.
std::optional<std::string> gzip_fits_header(const std::string& path);

// The value of a keyword in header cards: the text of a quoted string (its
// doubled quotes made single, trailing blanks dropped), or the bare value
// otherwise. Nothing when the keyword is absent.
std::optional<std::string> fits_card_value(const std::string& cards, const std::string& keyword);

// What the primary header says of its image: its size and bits per pixel,
// and the bytes its data takes unpacked.
struct claimed_image {
    long long width = 0;
    long long height = 0;
    int bitpix = 0;
    long long data_bytes = 0;
};
std::optional<claimed_image> fits_claimed_image(const std::string& cards);
