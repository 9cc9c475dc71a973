// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/colour_luminance.h"

#include <cctype>
#include <cmath>

#include "platform/parallel_blocks.h"

unfilled_vector<float> planes_luminance(std::span<const float> planes, std::size_t plane_pixels) {
    unfilled_vector<float> luminance(plane_pixels);
    const float* red = planes.data();
    const float* green = red + plane_pixels;
    const float* blue = green + plane_pixels;
    for (std::size_t i = 0; i < plane_pixels; ++i) {
        luminance[i] = static_cast<float>((double(red[i]) + double(green[i]) + double(blue[i])) / 3.0);
    }
    return luminance;
}

bool names_bayer_pattern(const std::string& value) {
    std::string pattern;
    for (const char c : value) pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    return pattern == "RGGB" || pattern == "BGGR" || pattern == "GRBG" || pattern == "GBRG";
}

namespace {

// The neighbour index i of a row or column of n, mirrored about the edge
// pixel: -1 gives 1 and n gives n - 2, a pixel of the same colour as the one
// missing.
int mirrored(int i, int n) {
    if (n == 1) return 0;
    if (i < 0) return -i;
    if (i >= n) return 2 * n - 2 - i;
    return i;
}

}  // namespace

unfilled_vector<float> mosaic_luminance(std::span<const float> mosaic, int width, int height) {
    unfilled_vector<float> luminance(mosaic.size());
    constexpr double WEIGHT[3] = {1.0, 2.0, 1.0};
    // Rows in blocks side by side; each pixel is its own sum, whatever the order.
    parallel_for_blocks(static_cast<std::size_t>(height), 16, [&](const work_block& rows) {
        for (int y = static_cast<int>(rows.begin); y < static_cast<int>(rows.end); ++y) {
            for (int x = 0; x < width; ++x) {
                double sum = 0.0;
                for (int j = -1; j <= 1; ++j) {
                    const std::size_t row = static_cast<std::size_t>(mirrored(y + j, height)) * width;
                    for (int i = -1; i <= 1; ++i) {
                        sum += WEIGHT[j + 1] * WEIGHT[i + 1] * mosaic[row + mirrored(x + i, width)];
                    }
                }
                luminance[static_cast<std::size_t>(y) * width + x] = static_cast<float>(sum / 16.0);
            }
        }
    });
    return luminance;
}
