// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/difference_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/parallel_blocks.h"

namespace {

// Rows handed out as one piece of work; the work in this file writes only to its own rows, so the
// blocks need no lock.
constexpr std::size_t ROWS_PER_BLOCK = 64;

// A value at the top of the valid range counts as saturated, so it is as unusable as a blank one.
bool is_unusable(std::int32_t value) { return !pixel_is_valid(value) || value >= PIXEL_VALID_MAX; }

// Runs work(first_row, end_row) over the rows in blocks side by side.
template <typename Work>
void for_rows(int height, const Work& work) {
    parallel_for_blocks(static_cast<std::size_t>(height), ROWS_PER_BLOCK, [&](const work_block& block) {
        work(static_cast<int>(block.begin), static_cast<int>(block.end));
    });
}

// Pixels within SATURATION_REACH (a square) of a blank or saturated pixel of
// either image: first along the rows, then down the columns.
std::vector<std::uint8_t> unusable_near(const image_record& a, const image_record& b) {
    // Both images must have the same size, since one index serves both; make_difference checks
    // this before the call. Spreading along rows and then columns marks the same square as testing
    // every neighbour, with far fewer reads.
    const int width = a.width, height = a.height;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> across(count, 0), near(count, 0);
    for_rows(height, [&](int first, int end) {
        // Each block has its own row of flags, so blocks running at the same time do not share it.
        std::vector<std::uint8_t> bad(static_cast<std::size_t>(width));
        for (int y = first; y < end; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) bad[x] = is_unusable(a.pixels[row + x]) || is_unusable(b.pixels[row + x]);
            // Distances to the nearest bad pixel on the left and on the right.
            int since = width;
            // Marks the bad pixel and those to its right: with a reach of 3 and a bad pixel at x =
            // 10, since is 0 at 10 and 3 at 13, both marked, and 4 at 14, which is not.
            for (int x = 0; x < width; ++x) {
                since = bad[x] ? 0 : since + 1;
                across[row + x] = since <= SATURATION_REACH;
            }
            since = width;
            for (int x = width - 1; x >= 0; --x) {
                since = bad[x] ? 0 : since + 1;
                // The way back adds the pixels to the left, 7 to 9 in the same example; the OR
                // keeps the marks of the first pass.
                across[row + x] |= since <= SATURATION_REACH;
            }
        }
    });
    // Needs the first pass finished for all rows, because a row here also reads rows of across
    // that belong to neighbouring blocks.
    for_rows(height, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            std::uint8_t* __restrict out = near.data() + static_cast<std::size_t>(y) * width;
            // The reach is cut at the top and bottom edges: with a reach of 3, row 1 of a tall
            // image reads rows 0 to 4.
            const int y0 = std::max(0, y - SATURATION_REACH), y1 = std::min(height - 1, y + SATURATION_REACH);
            for (int j = y0; j <= y1; ++j) {
                // The promise of no overlap holds because across and near are separate buffers.
                const std::uint8_t* __restrict in = across.data() + static_cast<std::size_t>(j) * width;
                for (int x = 0; x < width; ++x) out[x] |= in[x];
            }
        }
    });
    return near;
}

}  // namespace

difference_image make_difference(const image_record& subject, const image_record& aligned_template, double gain,
                                 double offset) {
    difference_image result;
    // A negative size counts as 0; converted directly it would become a huge unsigned number.
    const std::size_t count = static_cast<std::size_t>(std::max(subject.width, 0)) *
                              static_cast<std::size_t>(std::max(subject.height, 0));
    // The sizes must agree, as one index runs through both images, and each buffer must hold all
    // the pixels read below. Otherwise the result goes back with a null image.
    if (subject.width != aligned_template.width || subject.height != aligned_template.height ||
        subject.pixels.size() < count || aligned_template.pixels.size() < count) {
        return result;
    }
    image_ptr image = image_create(subject.width, subject.height);
    if (image == nullptr) return result;
    const std::vector<std::uint8_t> excluded = unusable_near(subject, aligned_template);
    for_rows(subject.height, [&](int first, int end) {
        const std::size_t begin = static_cast<std::size_t>(first) * subject.width;
        const std::size_t stop = static_cast<std::size_t>(end) * subject.width;
        for (std::size_t i = begin; i < stop; ++i) {
            if (excluded[i]) continue;  // stays blank
            // Gain and offset bring the template to the subject's brightness scale first, so an
            // unchanged pixel gives a change near 0.
            const double change = subject.pixels[i] - (gain * aligned_template.pixels[i] + offset);
            // Held within the range, then rounded (half up: the value is positive).
            const double value = std::clamp(DIFFERENCE_ZERO + change, static_cast<double>(PIXEL_VALID_MIN),
                                            static_cast<double>(PIXEL_VALID_MAX));
            // The cast truncates, so adding a half rounds: 100.6 becomes 101. The upper limit
            // stays in range, as 65535.5 truncates to 65535, and the lower limit keeps a computed
            // pixel from turning blank.
            image->pixels[i] = static_cast<std::int32_t>(value + 0.5);
        }
    });
    std::copy(std::begin(subject.object_name), std::end(subject.object_name), std::begin(image->object_name));
    image->date_code = subject.date_code;
    image->time_code = subject.time_code;
    // Has to follow the pixel loop, whose values it measures, and precede the next line, which
    // reads the sky noise it sets.
    image_statistics(*image);
    result.noise = image->sky_noise;
    // The noise is copied out above, because image is null after this move.
    result.image = std::move(image);
    return result;
}
