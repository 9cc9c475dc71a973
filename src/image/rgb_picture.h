// SPDX-License-Identifier: GPL-3.0-or-later
// A picture in 8-bit red, green and blue: what "Save as shown" writes, the
// image's grey levels with the marks drawn over them.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_record.h"

struct rgb_picture {
    int width = 0;
    int height = 0;
    // One 32-bit word a pixel, 0x00RRGGBB, row by row, top row first: the
    // layout drawing libraries keep a picture in memory in, so marks can be
    // drawn straight into it.
    std::vector<std::uint32_t> pixels;

    int red(int x, int y) const { return (at(x, y) >> 16) & 0xff; }
    int green(int x, int y) const { return (at(x, y) >> 8) & 0xff; }
    int blue(int x, int y) const { return at(x, y) & 0xff; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The image in grey through a display transform of this factor and type,
// one picture pixel an image pixel. Throws std::bad_alloc when memory runs out.
rgb_picture grey_picture(const image_record& image, double factor, int transform_type);
