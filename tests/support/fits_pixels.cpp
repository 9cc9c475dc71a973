// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fits_pixels.h"

#include <limits>

// Finds the first two-dimensional image in a FITS file and reads it as doubles, with NaN for
// undefined pixels. The search leaves the file positioned at that image, and the reader depends on
// this, since its size and pixel calls act on the current HDU.
bool fits_move_to_image(fitsfile* fits, int& status) {
    int hdus = 0;
    fits_get_num_hdus(fits, &hdus, &status);
    for (int hdu = 1; hdu <= hdus && status == 0; ++hdu) {
        int type = 0, dimensions = 0;
        fits_movabs_hdu(fits, hdu, &type, &status);
        if (status != 0 || type != IMAGE_HDU) continue;
        fits_get_img_dim(fits, &dimensions, &status);
        if (status == 0 && dimensions == 2) return true;
    }
    return false;
}

std::optional<pixel_frame> read_fits_pixels(const std::filesystem::path& file) {
    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_open_diskfile(&fits, file.c_str(), READONLY, &status) != 0) return std::nullopt;
    pixel_frame frame;
    if (fits_move_to_image(fits, status)) {
        long size[2] = {0, 0};
        fits_get_img_size(fits, 2, size, &status);
        frame.width = static_cast<int>(size[0]);
        frame.height = static_cast<int>(size[1]);
        frame.values.resize(static_cast<std::size_t>(size[0]) * size[1]);
        long first[2] = {1, 1};
        // Handing CFITSIO a null value makes it put NaN wherever the file marks a pixel as
        // undefined.
        double null_value = std::numeric_limits<double>::quiet_NaN();
        int any_null = 0;
        if (status == 0 && !frame.values.empty())
            fits_read_pix(fits, TDOUBLE, first, static_cast<LONGLONG>(frame.values.size()), &null_value,
                          frame.values.data(), &any_null, &status);
    } else if (status == 0) {
        // A file without such an image raises no CFITSIO error by itself, so one is set here to
        // make the function return nothing.
        status = NOT_IMAGE;
    }
    // The close gets a status of its own: it must run after a failed read too, and its result does
    // not alter the outcome.
    int ignored = 0;
    fits_close_file(fits, &ignored);
    if (status != 0) return std::nullopt;
    return frame;
}
