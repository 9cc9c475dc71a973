// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/image_record.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "image/value_histogram.h"
#include "platform/large_buffer.h"
#include "platform/parallel_blocks.h"

#include "core/log.h"

image_ptr image_create(int width, int height, std::int32_t value) {
    if (width < 0 || height < 0) return nullptr;
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    if (count > IMAGE_MAX_PIXELS) return nullptr;
    try {
        auto image = std::make_unique<image_record>();
        image->width = width;
        image->height = height;
        assign_large(image->pixels, static_cast<std::size_t>(count), value);
        return image;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

constexpr std::size_t PIXELS_PER_COPIED_BLOCK = std::size_t(1) << 18;

}  // namespace

void take_display_levels(image_record& to, const image_record& from) {
    to.maximum = from.maximum;
    to.minimum = from.minimum;
    to.lower_decile = from.lower_decile;
    to.upper_decile = from.upper_decile;
    to.mean_excess = from.mean_excess;
    to.sky_level = from.sky_level;
    to.sky_noise = from.sky_noise;
    to.bright_level = from.bright_level;
}

image_ptr image_copy(const image_record& image) {
    auto copy = std::make_unique<image_record>();
    copy->width = image.width;
    copy->height = image.height;
    take_display_levels(*copy, image);
    std::copy(std::begin(image.object_name), std::end(image.object_name), std::begin(copy->object_name));
    copy->clip_level = image.clip_level;
    copy->date_code = image.date_code;
    copy->time_code = image.time_code;
    assign_large(copy->pixels, image.pixels.size(), std::int32_t{0});
    const std::int32_t* from = image.pixels.data();
    std::int32_t* to = copy->pixels.data();
    parallel_for_blocks(image.pixels.size(), PIXELS_PER_COPIED_BLOCK, [from, to](const work_block& block) {
        std::copy(from + block.begin, from + block.end, to + block.begin);
    });
    if (!image.file_values.empty()) {
        assign_unfilled_large(copy->file_values, image.file_values.size());
        const float* values_from = image.file_values.data();
        float* values_to = copy->file_values.data();
        parallel_for_blocks(image.file_values.size(), PIXELS_PER_COPIED_BLOCK,
                            [values_from, values_to](const work_block& block) {
                                std::copy(values_from + block.begin, values_from + block.end, values_to + block.begin);
                            });
    }
    return copy;
}

namespace {

// Pixels a block of the statistics covers at the least.
constexpr std::size_t MIN_PIXELS_PER_BLOCK = std::size_t(1) << 18;

void report_pixel_outside_range(std::size_t index, std::int32_t width, std::int32_t value) {
    const auto column = static_cast<int>(index % static_cast<std::size_t>(width));
    const auto row = static_cast<int>(index / static_cast<std::size_t>(width));
    gui_error(format_message("WARNING: Pixel outside %d-%d range @ (%5d,%5d), value = %5d.\n", PIXEL_VALID_MIN,
                             PIXEL_VALID_MAX, column, row, value));
}

}  // namespace

// One pass over the pixels fills a histogram of the valid values; the
// minimum, maximum, count and sum then come from the histogram, which gives
// exactly what separate passes over the pixels would (the sum of at most
// IMAGE_MAX_PIXELS values of at most 65535 is an exact integer in a double).
// Blocks of pixels run side by side, each into a histogram of its own that is
// then added to the whole; integer counts add up to the same whatever the
// order and the blocks, so there are only as many blocks as threads: each
// histogram (256 KiB) costs as much to clear and to add as a quarter of a
// million pixels to count. A block only notes that it holds a pixel outside
// the range: those blocks are read again here, in order, to report their
// pixels in order.
void image_statistics(image_record& image) {
    const std::size_t width = static_cast<std::size_t>(std::max(image.width, 0));
    const std::size_t height = static_cast<std::size_t>(std::max(image.height, 0));
    const std::size_t count = std::min(image.pixels.size(), width * height);
    const std::size_t threads = static_cast<std::size_t>(thread_count());
    const std::size_t pixels_per_block = std::max(MIN_PIXELS_PER_BLOCK, (count + threads - 1) / threads);

    std::vector<std::uint32_t> histogram(static_cast<std::size_t>(PIXEL_VALID_MAX) + 1, 0);
    std::mutex histogram_lock;
    const std::int32_t* pixels = image.pixels.data();
    std::vector<std::uint8_t> holds_outside(block_count(count, pixels_per_block), 0);
    parallel_for_blocks(count, pixels_per_block, [&](const work_block& block) {
        std::vector<std::uint32_t> counts(histogram.size(), 0);
        bool outside = false;
        for (std::size_t i = block.begin; i < block.end; ++i) {
            const std::int32_t value = pixels[i];
            if (pixel_is_valid(value)) {
                ++counts[static_cast<std::size_t>(value)];
            } else {
                outside |= value != BLANK_VALUE;
            }
        }
        holds_outside[block.index] = outside;
        std::lock_guard lock(histogram_lock);
        for (std::size_t v = 0; v < counts.size(); ++v) histogram[v] += counts[v];
    });
    for (std::size_t b = 0; b < holds_outside.size(); ++b) {
        if (!holds_outside[b]) continue;
        const std::size_t end = std::min(count, (b + 1) * pixels_per_block);
        for (std::size_t i = b * pixels_per_block; i < end; ++i) {
            if (!pixel_is_valid(pixels[i]) && pixels[i] != BLANK_VALUE) {
                report_pixel_outside_range(i, image.width, pixels[i]);
            }
        }
    }

    image_statistics_of_histogram(image, histogram);
}

void image_statistics_of_histogram(image_record& image, const std::vector<std::uint32_t>& histogram) {
    // The minimum starts at 9999 and the maximum at -9999, as the display
    // levels have always done: all-bright images keep a minimum of 9999.
    std::int32_t minimum = 9999;
    std::int32_t maximum = -9999;
    std::uint64_t valid = 0;
    std::uint64_t sum = 0;
    for (std::int32_t value = PIXEL_VALID_MIN; value <= PIXEL_VALID_MAX; ++value) {
        const std::uint32_t n = histogram[static_cast<std::size_t>(value)];
        if (n == 0) continue;
        if (valid == 0) minimum = std::min(minimum, value);
        maximum = value;
        valid += n;
        sum += static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(value);
    }
    image.minimum = minimum;
    image.maximum = maximum;

    // Both levels sit one step inside the values where 5 per cent of the
    // valid pixels lie below or above.
    const std::uint64_t threshold = valid / 20;
    std::uint64_t total = 0;
    std::int32_t lower = 0;
    while (total < threshold) total += histogram[static_cast<std::size_t>(++lower)];
    image.lower_decile = lower + 1;

    total = 0;
    std::int32_t upper = PIXEL_VALID_MAX + 1;
    while (total < threshold) total += histogram[static_cast<std::size_t>(--upper)];
    image.upper_decile = upper - 1;

    image.mean_excess = valid == 0 ? std::nan("")
                                   : static_cast<double>(sum) / static_cast<double>(valid) - image.lower_decile;

    // The levels of the automatic stretch, read once here from the histogram
    // at hand rather than at every drawing.
    const value_histogram levels(histogram);
    const sky_estimate sky = levels.sky();
    image.sky_level = sky.level;
    image.sky_noise = sky.noise;
    image.bright_level = levels.percentile(BRIGHT_LEVEL_SHARE);
}
