// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory image: size, 32-bit pixels row by row, display statistics,
// the FITS OBJECT name and the observation date and time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/large_buffer.h"

// Marks a missing or rejected pixel. Valid pixel values are 1 to 65535.
constexpr std::int32_t BLANK_VALUE = -999;
constexpr int OBJECT_NAME_SIZE = 88;  // characters including the terminator
constexpr std::int32_t PIXEL_VALID_MIN = 1;
constexpr std::int32_t PIXEL_VALID_MAX = 65535;

// The largest image held: every pixel index, column and row fits a signed
// 32-bit integer, and no histogram counter can overflow.
constexpr std::int64_t IMAGE_MAX_PIXELS = 2147483647;

// True for a value in 1 to 65535 (BLANK_VALUE, zero, negatives and larger
// values are not valid).
constexpr bool pixel_is_valid(std::int32_t value) {
    return static_cast<std::uint32_t>(value) - 1u < static_cast<std::uint32_t>(PIXEL_VALID_MAX);
}

// The share of the valid values at or below bright_level.
constexpr double BRIGHT_LEVEL_SHARE = 0.995;

struct image_record {
    std::int32_t width = 0;   // columns (NAXIS1)
    std::int32_t height = 0;  // rows (NAXIS2)
    std::int32_t maximum = 0;
    std::int32_t minimum = 0;
    std::int32_t lower_decile = 0;
    std::int32_t upper_decile = 0;
    double mean_excess = 0.0;
    double sky_level = 0.0;          // robust level of the sky (the clipped median of the values)
    double sky_noise = 0.0;          // robust standard deviation of the sky's values
    double bright_level = 0.0;       // BRIGHT_LEVEL_SHARE of the valid values lie at or below it
    std::vector<std::int32_t> pixels;  // element y * width + x
    // The values of a FITS image as its file holds them (NaN where
    // undefined), element y * width + x, for an image whose pixels are
    // these mapped by the value rule (image/value_mapping.h): floating-point
    // values, 32-bit integers beyond 65535, and the luminance of a colour
    // cube or a Bayer mosaic in the file's units. Empty for every other image,
    // and unless the import was asked to keep them: 4 bytes a pixel are spent
    // only where the pixels lose what the file says. Its elements are not
    // filled when it is sized: the import writes every one.
    unfilled_vector<float> file_values;
    char object_name[OBJECT_NAME_SIZE] = "[undefined]";
    // The value at which the source clips: 65535, the top of the working
    // range, or 255 for an 8-bit picture (a JPEG, an 8-bit FITS), whose
    // bright stars are flat at 255 far below it.
    std::int32_t clip_level = PIXEL_VALID_MAX;
    std::int32_t date_code = -1;  // YYYYMMDD, or -1
    std::int32_t time_code = -1;  // HHMMSS, or -1

    std::int32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::int32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// One owner for a record; null where an operation failed or a slot is empty.
using image_ptr = std::unique_ptr<image_record>;

// A record of the given size with every pixel set to value. Null when a size
// is negative, the image would exceed IMAGE_MAX_PIXELS or memory runs out.
image_ptr image_create(int width, int height, std::int32_t value = BLANK_VALUE);

// A copy of image (its file values too), its pixels copied in blocks on the pool's threads into a
// buffer made ready beforehand: a large image copies in a fraction of the
// time of a plain copy, whose page faults come one at a time. Throws
// std::bad_alloc when memory runs out, as a plain copy does.
image_ptr image_copy(const image_record& image);

// Gives to the display statistics of from (maximum, minimum, deciles, mean
// excess, sky level and noise, bright level): every stretch then draws a value
// as the same grey in both images.
void take_display_levels(image_record& to, const image_record& from);

// Sets maximum, minimum, lower_decile, upper_decile, mean_excess, sky_level,
// sky_noise and bright_level from the valid pixels; reports each pixel outside 1..65535 (other than BLANK_VALUE)
// through gui_error.
void image_statistics(image_record& image);

// The same statistics from the histogram of the image's valid pixels
// (PIXEL_VALID_MAX + 1 counts, one a value), for pixels counted as they were
// made.
void image_statistics_of_histogram(image_record& image, const std::vector<std::uint32_t>& histogram);
