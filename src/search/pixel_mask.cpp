// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/pixel_mask.h"

#include <algorithm>

#include "platform/parallel_blocks.h"

namespace {
constexpr std::size_t ROW_BLOCK = 64;
constexpr std::size_t COLUMN_BLOCK = 64;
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
    parallel_for_blocks(static_cast<std::size_t>(height), ROW_BLOCK, [&](const work_block& block) {
        std::vector<int> prefix(w + 1);
        for (std::size_t y = block.begin; y < block.end; ++y) {
            const std::uint8_t* row = mask.data() + y * w;
            for (std::size_t x = 0; x < w; ++x) prefix[x + 1] = prefix[x] + row[x];
            for (int x = 0; x < width; ++x) {
                const int lo = std::max(0, x - radius), hi = std::min(width, x + radius + 1);
                across[y * w + x] = prefix[hi] - prefix[lo] > 0;
            }
        }
    });
    parallel_for_blocks(w, COLUMN_BLOCK, [&](const work_block& block) {
        const std::size_t columns = block.end - block.begin;
        std::vector<int> prefix((static_cast<std::size_t>(height) + 1) * columns, 0);
        for (int y = 0; y < height; ++y) {
            for (std::size_t c = 0; c < columns; ++c) {
                prefix[(y + 1) * columns + c] = prefix[y * columns + c] + across[y * w + block.begin + c];
            }
        }
        for (int y = 0; y < height; ++y) {
            const int lo = std::max(0, y - radius), hi = std::min(height, y + radius + 1);
            for (std::size_t c = 0; c < columns; ++c) {
                grown[y * w + block.begin + c] = prefix[hi * columns + c] - prefix[lo * columns + c] > 0;
            }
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
