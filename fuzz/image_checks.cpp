// SPDX-License-Identifier: GPL-3.0-or-later
#include "image_checks.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/config.h"
#include "fuzz_support.h"
#include "image/import.h"

// Checks an imported image by rules that hold whatever the input was, and runs one input through
// import_fits and then fits_object_peek with the same settings. When the import gives an image,
// the peek must succeed too and find the same codes. The run works on global state: it starts a
// fresh log, resets the configuration before setting FITS_PATH, and resets it again at the end.
void fuzz_check_image(const image_record& image, const std::string& origin) {
    fuzz_expect(image.width > 0 && image.height > 0, "an imported image has pixels", origin);
    fuzz_expect(image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height),
                "the pixel array matches the size", origin);
    // Each starts at the opposite end of the valid range, so the first valid pixel sets both.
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
    // An image of blanks alone has no extremes to compare. With valid pixels 12000 and 15000, the
    // minimum must be 9999 and the maximum 15000.
    if (any_valid) {
        // The minimum starts at 9999, so an all-bright image keeps 9999.
        fuzz_expect(image.minimum == std::min(lowest, 9999) && image.maximum == highest,
                    "minimum and maximum are those of the valid pixels", origin);
    }
    // strnlen stops at the array's size, so a name without a NUL fails the check instead of being
    // read past its end.
    fuzz_expect(strnlen(image.object_name, OBJECT_NAME_SIZE) < OBJECT_NAME_SIZE, "the object name is terminated",
                origin);
}

int fuzz_import_by_name(const char* name, const char* origin, const std::uint8_t* data, std::size_t size) {
    fuzz_fresh_log();
    config_reset();
    FITS_PATH = fuzz_scratch_folder();
    fuzz_write_input(name, data, size);

    import_settings settings{FITS_PATH, false, true, true};
    image_ptr image = import_fits(name, settings);
    if (image) {
        fuzz_check_image(*image, origin);
        fuzz_expect(image->file_values.empty() || image->file_values.size() == image->pixels.size(),
                    "file values, when kept, are one a pixel");
    }
    // Starts at 0, not -1, so that the last check shows that a failed peek wrote -1 itself.
    int date_code = 0;
    int time_code = 0;
    const std::optional<std::string> peeked = fits_object_peek(name, settings, &date_code, &time_code);
    if (image) {
        fuzz_expect(peeked.has_value(), "a file the import reads is peeked");
        fuzz_expect(image->date_code == date_code && image->time_code == time_code,
                    "the peek and the import find the same date and time codes");
    }
    if (!peeked) fuzz_expect(date_code == -1 && time_code == -1, "a failed peek leaves both codes at -1");
    config_reset();
    return 0;
}
