// SPDX-License-Identifier: GPL-3.0-or-later
// A mask grown by a radius against the square about each marked pixel,
// marks at the frame's edges and corners included and values other than 1
// counted as marked, for radii from 1 to past a block of rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "search/pixel_mask.h"

namespace {

TEST(grow_mask, marks_the_square_about_each_marked_pixel) {
    const int width = 157, height = 141;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * height, 0);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> column(0, width - 1), row(0, height - 1);
    for (int k = 0; k < 12; ++k) mask[static_cast<std::size_t>(row(random)) * width + column(random)] = 1;
    mask[0] = 1;
    mask[mask.size() - 1] = 1;
    mask[static_cast<std::size_t>(70) * width + width - 1] = 7;  // any non-zero value is a mark
    for (int radius : {0, 1, 3, 29, 70}) {
        const std::vector<std::uint8_t> grown = grow_mask(mask, width, height, radius);
        ASSERT_EQ(grown.size(), mask.size());
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool near = false;
                for (int j = std::max(0, y - radius); j <= std::min(height - 1, y + radius) && !near; ++j)
                    for (int i = std::max(0, x - radius); i <= std::min(width - 1, x + radius) && !near; ++i)
                        near = mask[static_cast<std::size_t>(j) * width + i] != 0;
                const std::uint8_t got = grown[static_cast<std::size_t>(y) * width + x];
                wrong += radius == 0 ? got != mask[static_cast<std::size_t>(y) * width + x] : got != (near ? 1 : 0);
            }
        EXPECT_EQ(wrong, 0) << "radius " << radius;
    }
}

}  // namespace
