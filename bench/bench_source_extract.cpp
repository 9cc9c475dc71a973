// SPDX-License-Identifier: GPL-3.0-or-later
// Time and peak memory of source_extract on a generated 4096 × 4096 field.
//   bench_source_extract [repeats]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "align/source_list.h"
#include "support/synthetic_stars.h"

namespace {

// Measures source_extract on two generated images: a star field, then noise over a sloping sky.
// main builds each image before timing starts, and time_extraction repeats the call at capacities
// 20 and 500. Peak memory is read last, so it covers image generation as well as extraction.
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value. With 11 values this is index 5, the middle; with 2 it is index 1,
    // the slower run.
    return values[values.size() / 2];
}

void time_extraction(const char* name, const image_record& image, int repeats) {
    for (int capacity : {20, 500}) {
        std::vector<double> times;
        int count = 0;
        for (int r = 0; r < repeats; ++r) {
            const auto start = std::chrono::steady_clock::now();
            // The list goes out of scope after end is read, so releasing it is not timed.
            source_list_ptr list = source_extract(image, capacity);
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            count = list->count;
        }
        std::printf("%s, capacity %3d: %d sources, median %.1f ms, fastest %.1f ms (%d runs)\n", name, capacity, count,
                    median(times), *std::min_element(times.begin(), times.end()), repeats);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int size = 4096;
    auto stars = synthetic_random_stars(3000, size, size, 10, 8.0, 300, 50000, 1.8, 1);
    image_ptr image = synthetic_star_image(size, size, stars, 1200, 15.0, 2);
    std::printf("field: %d x %d, %zu stars, sky 1200, noise 15, sky level %d\n", size, size, stars.size(),
                image->lower_decile);
    time_extraction("star field", *image, repeats);

    // The hard case for the scan: a sky that brightens row by row, so that
    // later noise peaks keep beating the faintest source held.
    image_ptr rising = synthetic_star_image(size, size, {}, 1000, 15.0, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) rising->at(x, y) += y;
    // Called once the ramp is in, which lifts the last row by 4095, so that it works on the final
    // pixels.
    synthetic_set_sky_level(*rising);
    // The default 11 repeats give 11 / 4 = 2 runs here; below 4 repeats, max still keeps one.
    time_extraction("noise over a sky rising by 1 a row", *rising, std::max(1, repeats / 4));

    std::printf("peak memory %.1f MB\n", peak_megabytes());
    return 0;
}
