// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fits_fixture.h"

#include <fitsio.h>

#include <cstdio>
#include <stdexcept>

// Writes a small two-dimensional FITS image from a description held in memory, keys first and then
// pixels, and throws if any CFITSIO step failed.
void write_fits_fixture(const std::string& path, const fits_fixture& fixture) {
    // CFITSIO will not create a file over an existing one; a missing file does no harm here, as
    // the result is ignored.
    std::remove(path.c_str());
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {fixture.width, fixture.height};
    fits_create_diskfile(&file, path.c_str(), &status);
    fits_create_img(file, fixture.bitpix, 2, axes, &status);
    for (const auto& [key, value] : fixture.text_keys) {
        fits_update_key(file, TSTRING, key.c_str(), const_cast<char*>(value.c_str()), nullptr, &status);
    }
    for (const auto& [key, value] : fixture.number_keys) {
        double number = value;
        fits_update_key(file, TDOUBLE, key.c_str(), &number, nullptr, &status);
    }
    // With no values given, the file has its header and dimensions but no pixels are written.
    if (!fixture.values.empty()) {
        fits_write_img(file, TDOUBLE, 1, static_cast<LONGLONG>(fixture.values.size()),
                       const_cast<double*>(fixture.values.data()), &status);
    }
    fits_close_file(file, &status);
    // Tested only after the close, so the file handle is released before the throw.
    if (status != 0) throw std::runtime_error("write_fits_fixture: CFITSIO status " + std::to_string(status));
}
