// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a FITS image by the file's literal name.
#pragma once

#include <fitsio.h>

#include <memory>
#include <optional>
#include <string>

// Closes a CFITSIO file when its owner goes; a failure to close a file that
// was only read changes nothing and is not reported.
struct fits_file_closer {
    void operator()(fitsfile* file) const {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using fits_file_ptr = std::unique_ptr<fitsfile, fits_file_closer>;

// Opens the file read-only at the first unit that holds an image, as
// fits_open_image does: the primary array, or when that is empty the first
// image extension (tile-compressed images included); the primary array when
// there is none. The path is never parsed for CFITSIO's extended file-name
// syntax, so "a.fits(b.fits)" or "x[1].fits" is only that file. Null on
// failure, with the CFITSIO status in status (which must be 0 on entry).
// When the units must be visited, a file whose headers would crash CFITSIO
// on the way (found by the header check, or by a trial visit in a child
// process) is refused with DATA_DECOMPRESSION_ERR (414).
fits_file_ptr fits_open_literal_image(const char* path, int* status);

// The header of the unit open in file as CFITSIO gives it, 80 characters a
// card (without COMMENT and HISTORY cards unless with_comments); nothing on
// failure, with the CFITSIO status in status (which must be 0 on entry).
std::optional<std::string> fits_header_text(fitsfile* file, bool with_comments, int& status);
