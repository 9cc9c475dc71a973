// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/pixel_mask.h"

#include <algorithm>

#include "platform/parallel_blocks.h"

namespace {
constexpr std::size_t ROW_BLOCK = 64;

// OR of a byte row and another (the loops take the row's length by value and
// the rows as not overlapping: a byte store could otherwise change either).
void or_into(std::uint8_t* __restrict target, const std::uint8_t* __restrict source, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) target[x] |= source[x];
}

void add_into(std::uint16_t* __restrict count, const std::uint8_t* __restrict row, std::uint16_t step,
              std::size_t length) {
    for (std::size_t x = 0; x < length; ++x) count[x] = static_cast<std::uint16_t>(count[x] + step * row[x]);
}

}  // namespace

std::vector<std::uint8_t> unusable_pixels(const image_record& image) {
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    std::vector<std::uint8_t> mask(pixels, 1);
    if (image.pixels.size() < pixels) return mask;
    const std::int32_t level = std::min(image.clip_level, PIXEL_VALID_MAX);
    parallel_for_blocks(pixels, 1 << 16, [&](const work_block& block) {
        for (std::size_t p = block.begin; p < block.end; ++p) {
            const std::int32_t value = image.pixels[p];
            mask[p] = !pixel_is_valid(value) || value >= level;
        }
    });
    return mask;
}


std::vector<std::uint8_t> grow_mask(const std::vector<std::uint8_t>& mask, int width, int height, int radius) {
    if (radius <= 0) return mask;
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> across(mask.size()), grown(mask.size());
    // Along each row: the row with radius clear pixels either side, each
    // pixel the OR of its window.
    parallel_for_blocks(static_cast<std::size_t>(height), ROW_BLOCK, [&](const work_block& block) {
        const std::size_t length = w;
        std::vector<std::uint8_t> padded(length + 2 * static_cast<std::size_t>(radius), 0), any(length);
        for (std::size_t y = block.begin; y < block.end; ++y) {
            std::copy(mask.begin() + y * length, mask.begin() + (y + 1) * length, padded.begin() + radius);
            std::fill(any.begin(), any.end(), 0);
            for (int i = 0; i <= 2 * radius; ++i) or_into(any.data(), padded.data() + i, length);
            std::uint8_t* row = across.data() + y * length;
            for (std::size_t x = 0; x < length; ++x) row[x] = any[x] != 0;
        }
    });
    // Down the columns: a count per column of the marked pixels within
    // radius rows, kept as the window slides down the block's rows.
    parallel_for_blocks(static_cast<std::size_t>(height), ROW_BLOCK, [&](const work_block& block) {
        const std::size_t length = w;
        std::vector<std::uint16_t> count(length, 0);
        const int y0 = static_cast<int>(block.begin), y1 = static_cast<int>(block.end);
        auto add_row = [&](int y, std::uint16_t step) {
            if (y >= 0 && y < height) add_into(count.data(), across.data() + static_cast<std::size_t>(y) * length, step, length);
        };
        const std::uint16_t add = 1, remove = 0xffff;  // +1 and -1 modulo 2^16
        for (int y = y0 - radius; y < y0 + radius; ++y) add_row(y, add);
        for (int y = y0; y < y1; ++y) {
            add_row(y + radius, add);
            std::uint8_t* row = grown.data() + static_cast<std::size_t>(y) * length;
            for (std::size_t x = 0; x < length; ++x) row[x] = count[x] != 0;
            add_row(y - radius, remove);
        }
    });
    return grown;
}

bool mask_clear_around(const std::vector<std::uint8_t>& mask, int width, int height, int x, int y, int radius) {
    if (x - radius < 0 || y - radius < 0 || x + radius >= width || y + radius >= height) return false;
    for (int j = y - radius; j <= y + radius; ++j) {
        for (int i = x - radius; i <= x + radius; ++i) {
            if (mask[static_cast<std::size_t>(j) * width + i]) return false;
        }
    }
    return true;
}
