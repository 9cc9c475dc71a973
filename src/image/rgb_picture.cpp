// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/rgb_picture.h"

#include <utility>

#include "image/display_transform.h"

rgb_picture grey_picture(const image_record& image, double factor, int transform_type) {
    rgb_picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.resize(image.pixels.size());
    // Built once from the whole image, then applied to each pixel.
    transform_ptr transform = transform_init(image, factor, transform_type);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t grey = static_cast<std::uint32_t>(transform_do(*transform, image.pixels[i]));
        // The same level goes into all three bytes: 128 gives 0x00808080. It must lie in 0 to 255,
        // or it would spill into the neighbouring colour.
        picture.pixels[i] = grey << 16 | grey << 8 | grey;
    }
    transform_free(std::move(transform));
    return picture;
}
