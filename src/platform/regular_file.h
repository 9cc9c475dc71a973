// SPDX-License-Identifier: GPL-3.0-or-later
// Opening files that must be plain files: the configuration, the log and the
// images. A FIFO would make the open wait for ever for its other end, and a
// device may feed data without end; such a name gets a clear refusal at once.
#pragma once

#include <cstdio>
#include <string>

// True when path leads (through links) to a regular file.
bool is_regular_file(const std::string& path);

// Opens a regular file for reading ("r" or "rb"). Null when path is missing,
// unreadable or no regular file, with the reason in words in why (when
// given); never waits on a FIFO.
FILE* open_regular_for_reading(const std::string& path, const char* mode, std::string* why = nullptr);

// True when path names a FITS, JPEG, TIFF or camera raw file by its name
// (".fits", ".fit", ".fts", ".fz", those with ".gz", ".jpg", ".jpeg", ".tif",
// ".tiff" and the commonest raw ones, ".cr2" ".cr3" ".nef" ".arw" ".dng"
// ".orf" ".raf" ".rw2" ".pef", in any case) or by its first bytes ("SIMPLE  ="
// opens every FITS file, FF D8 FF every JPEG, "II*\0" or "MM\0*" every TIFF).
bool looks_like_image_file(const std::string& path);
