// SPDX-License-Identifier: GPL-3.0-or-later
// Level and noise of the smoothed sky on a grid of tiles.
#include "align/sky_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/parallel_blocks.h"

namespace {

// For normally distributed values the median absolute deviation times 1.4826 estimates the
// standard deviation, and a few stars among the samples barely move it.
constexpr double MAD_TO_SIGMA = 1.4826;
constexpr int SAMPLES_PER_SIDE = 10;   // a tile is sampled on a 10 x 10 lattice
constexpr int MIN_TILE_SAMPLES = 25;   // fewer valid samples: the tile borrows the medians

// Reorders the caller's list, so element order means nothing afterwards. An even count gives the
// upper of the two middle values: 1, 2, 3, 4 gives 3.
double median_of(std::vector<double>& values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The longer side decides and the limits are strict: a side of exactly 2048 gets tiles of 64, and
// one of exactly 1024 gets 32.
int tile_size_for(const image_record& image) {
    const int side = std::max(image.width, image.height);
    if (side > 2048) return 128;
    if (side > 1024) return 64;
    return 32;
}

// Bilinear interpolation of a per-tile value between tile centres, held flat
// beyond the outer centres.
double interpolate(const sky_grid& grid, const std::vector<double>& values, double x, double y) {
    if (values.empty()) return 0;
    // Tile i has its centre at (i + 0.5) * tile_size, hence the 0.5. With tiles of 32, x = 40
    // gives 0.75: a quarter of tile 0 and three quarters of tile 1. A cut-off last tile is treated
    // as if it were full size.
    const double gx = std::clamp(x / grid.tile_size - 0.5, 0.0, grid.columns - 1.0);
    const double gy = std::clamp(y / grid.tile_size - 0.5, 0.0, grid.rows - 1.0);
    const int x0 = std::min(static_cast<int>(gx), grid.columns - 1);
    const int y0 = std::min(static_cast<int>(gy), grid.rows - 1);
    // In the last column x1 falls back to x0, which keeps the lookup inside the grid.
    const int x1 = std::min(x0 + 1, grid.columns - 1);
    const int y1 = std::min(y0 + 1, grid.rows - 1);
    const double fx = gx - x0, fy = gy - y0;
    const auto at = [&](int tx, int ty) { return values[static_cast<std::size_t>(ty) * grid.columns + tx]; };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) + fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
}

}  // namespace

bool smoothed_sum_at(const image_record& image, int x, int y, std::int32_t& sum) {
    if (x < 1 || y < 1 || x >= image.width - 1 || y >= image.height - 1) return false;
    const std::int32_t* up = image.pixels.data() + static_cast<std::size_t>(y - 1) * image.width + x;
    const std::int32_t* mid = up + image.width;
    const std::int32_t* down = mid + image.width;
    const std::int32_t* rows[3] = {up, mid, down};
    for (const std::int32_t* row : rows) {
        // The whole window is checked before the sum is written, so sum keeps its old value when
        // the result is false.
        if (!pixel_is_valid(row[-1]) || !pixel_is_valid(row[0]) || !pixel_is_valid(row[1])) return false;
    }
    sum = (up[-1] + 2 * up[0] + up[1]) + 2 * (mid[-1] + 2 * mid[0] + mid[1]) + (down[-1] + 2 * down[0] + down[1]);
    return true;
}

double sky_grid::level_at(double x, double y) const { return interpolate(*this, level, x, y); }

double sky_grid::noise_at(double x, double y) const { return interpolate(*this, noise, x, y); }

sky_grid sky_grid_measure(const image_record& image) {
    sky_grid grid;
    // The vectors stay empty here, and interpolate then returns 0 for both level and noise.
    if (image.width < 3 || image.height < 3) return grid;
    grid.tile_size = tile_size_for(image);
    // Rounded up so that the tiles cover the whole image: a width of 100 with tiles of 32 gives 4
    // columns, the last only 4 pixels wide.
    grid.columns = (image.width + grid.tile_size - 1) / grid.tile_size;
    grid.rows = (image.height + grid.tile_size - 1) / grid.tile_size;
    const std::size_t tiles = static_cast<std::size_t>(grid.columns) * grid.rows;
    grid.level.assign(tiles, 0);
    grid.noise.assign(tiles, 0);
    // Bytes, not a vector<bool>: the blocks write elements side by side.
    std::vector<std::uint8_t> measured(tiles, 0);
    // Tiles of 32, 64 and 128 give steps of 3, 6 and 12. Sampling starts at step / 2, so a full
    // tile of 32 is read at offsets 1, 4, ... 31.
    const int step = std::max(1, grid.tile_size / SAMPLES_PER_SIDE);

    // Rows of tiles are measured side by side, each with its own list of
    // pixel differences; the lists are then joined in row order, so that the
    // medians are taken of the very values one pass would gather.
    std::vector<std::vector<double>> differences_of_row(static_cast<std::size_t>(grid.rows));
    // Each block is one row of tiles and writes only that row's elements and its own list, so the
    // blocks need no lock.
    parallel_for_blocks(static_cast<std::size_t>(grid.rows), 1, [&](const work_block& block) {
        const int ty = static_cast<int>(block.begin);
        std::vector<double>& differences = differences_of_row[block.index];
        std::vector<double> samples, deviations;
        for (int tx = 0; tx < grid.columns; ++tx) {
            samples.clear();
            const int x_end = std::min(image.width, (tx + 1) * grid.tile_size);
            const int y_end = std::min(image.height, (ty + 1) * grid.tile_size);
            for (int y = ty * grid.tile_size + step / 2; y < y_end; y += step) {
                for (int x = tx * grid.tile_size + step / 2; x < x_end; x += step) {
                    std::int32_t sum = 0;
                    if (!smoothed_sum_at(image, x, y, sum)) continue;
                    samples.push_back(static_cast<double>(sum) / SMOOTH_WEIGHT_SUM);
                    // The partner pixel may lie in the next tile; only the image edge matters. The
                    // pixel at x was already found valid by smoothed_sum_at.
                    if (x + 2 < image.width) {
                        const std::int32_t a = image.at(x, y), b = image.at(x + 2, y);
                        if (pixel_is_valid(b)) differences.push_back(std::abs(static_cast<double>(a - b)));
                    }
                }
            }
            // Narrow edge tiles can end here: one 4 pixels wide with a step of 3 has a single
            // sample column. Its differences are already stored and still count towards the pixel
            // noise.
            if (static_cast<int>(samples.size()) < MIN_TILE_SAMPLES) continue;
            const double level = median_of(samples);
            deviations.resize(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i) deviations[i] = std::abs(samples[i] - level);
            const double noise = std::max(SKY_NOISE_FLOOR, MAD_TO_SIGMA * median_of(deviations));
            const std::size_t index = static_cast<std::size_t>(ty) * grid.columns + tx;
            grid.level[index] = level;
            grid.noise[index] = noise;
            measured[index] = 1;
        }
    });
    std::vector<double> differences, good_levels, good_noises;
    for (const std::vector<double>& row : differences_of_row) {
        differences.insert(differences.end(), row.begin(), row.end());
    }
    for (std::size_t i = 0; i < tiles; ++i) {
        if (!measured[i]) continue;
        good_levels.push_back(grid.level[i]);
        good_noises.push_back(grid.noise[i]);
    }
    // With no measured tile at all, every tile gets level 0 and the noise floor.
    const double fill_level = median_of(good_levels);
    grid.median_noise = good_noises.empty() ? SKY_NOISE_FLOOR : median_of(good_noises);
    // Filling waits until both medians are taken, so borrowed values never feed into them.
    for (std::size_t i = 0; i < tiles; ++i) {
        if (measured[i]) continue;
        grid.level[i] = fill_level;
        grid.noise[i] = grid.median_noise;
    }
    // The difference of two independent pixels has twice the variance of one, hence the square
    // root of 2. A median difference of 10 gives about 10.5. No floor applies, so this can be 0.
    grid.pixel_noise = MAD_TO_SIGMA * median_of(differences) / std::sqrt(2.0);
    return grid;
}
