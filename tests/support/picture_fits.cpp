// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/picture_fits.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "support/fits_fixture.h"
#include "support/fits_pixels.h"

// Reads the source image, scales its values to 0 to 255 through a square root, and writes them as
// a byte FITS image of the same size.
bool write_picture_fits(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::optional<pixel_frame> frame = read_fits_pixels(from);
    if (!frame.has_value() || frame->values.empty()) return false;
    const auto [low, high] = std::minmax_element(frame->values.begin(), frame->values.end());
    // The floor of 1 avoids dividing zero by zero when all pixels are equal; such an image becomes
    // all 0.
    const double span = std::max(*high - *low, 1.0);
    fits_fixture picture;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.bitpix = BYTE_IMG;
    picture.values.reserve(frame->values.size());
    // With low 100 and high 500, a value of 200 gives sqrt(0.25) = 0.5, hence 127.5, stored as
    // 128.
    for (double v : frame->values) picture.values.push_back(std::round(255.0 * std::sqrt((v - *low) / span)));
    write_fits_fixture(to.string(), picture);
    return true;
}
