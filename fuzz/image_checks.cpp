// SPDX-License-Identifier: GPL-3.0-or-later
#include "image_checks.h"

#include <algorithm>
#include <cstring>

#include "fuzz_support.h"

void fuzz_check_image(const image_record& image, const std::string& origin) {
    fuzz_expect(image.width > 0 && image.height > 0, "an imported image has pixels", origin);
    fuzz_expect(image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height),
                "the pixel array matches the size", origin);
    std::int32_t lowest = PIXEL_VALID_MAX;
    std::int32_t highest = PIXEL_VALID_MIN;
    bool any_valid = false;
    bool all_valid_or_blank = true;
    for (const std::int32_t pixel : image.pixels) {
        if (pixel_is_valid(pixel)) {
            any_valid = true;
            lowest = pixel < lowest ? pixel : lowest;
            highest = pixel > highest ? pixel : highest;
        } else if (pixel != BLANK_VALUE) {
            all_valid_or_blank = false;
        }
    }
    fuzz_expect(all_valid_or_blank, "every pixel is 1 to 65535 or BLANK_VALUE", origin);
    if (any_valid) {
        // The minimum starts at 9999, so an all-bright image keeps 9999.
        fuzz_expect(image.minimum == std::min(lowest, 9999) && image.maximum == highest,
                    "minimum and maximum are those of the valid pixels", origin);
    }
    fuzz_expect(strnlen(image.object_name, OBJECT_NAME_SIZE) < OBJECT_NAME_SIZE, "the object name is terminated",
                origin);
}
