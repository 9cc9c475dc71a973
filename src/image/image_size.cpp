// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/image_size.h"

#include "image/fits_open.h"
#include "image/image_path.h"

// Asks CFITSIO for the axes without reading any pixels, and turns each failed step into -1.
std::int64_t image_pixel_count(const std::string& path) {
    if (image_path_is_jpeg(path)) return -1;
    int status = 0;
    fits_file_ptr file = fits_open_literal_image(path.c_str(), &status);
    if (file == nullptr || status != 0) return -1;
    int axes_count = 0;
    long axes[2] = {0, 0};
    fits_get_img_dim(file.get(), &axes_count, &status);
    if (status != 0 || axes_count < 2) return -1;
    // Only the first two axes are fetched, so a cube of 6000 x 4000 x 3 counts 24000000.
    fits_get_img_size(file.get(), 2, axes, &status);
    if (status != 0 || axes[0] <= 0 || axes[1] <= 0) return -1;
    // Widened before multiplying, as long can be 32 bits.
    return static_cast<std::int64_t>(axes[0]) * axes[1];
}
