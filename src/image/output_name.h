// SPDX-License-Identifier: GPL-3.0-or-later
// The file name a save writes: the name typed, with the extension of what is
// written added when it does not end in one, so that a JPEG and a FITS file
// saved under one name lie side by side instead of replacing each other.
#pragma once

#include <string>

enum class output_kind { jpeg, fits };

// typed when its last component ends in an extension of kind (any case:
// .jpg or .jpeg; .fits, .fit or .fts), else typed followed by ".jpg" or
// ".fits". A name that names no file (empty, ending in "/", or "." or "..")
// is kept as it is, so that the writer refuses it.
std::string output_file_name(const std::string& typed, output_kind kind);
