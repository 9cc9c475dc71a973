// SPDX-License-Identifier: GPL-3.0-or-later
// Time of star_detect on generated 2048 × 2048 and 4096 × 4096 star fields
// (Moffat stars, noise, hot pixels), one core.
//   bench_star_detect [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "align/star_detect.h"
#include "star_field/star_field.h"

namespace {

// Times star_detect at limits of 20, 100 and 500 stars on two field sizes. time_detection prepares
// one image and its statistics before any clock starts, then reuses it for each limit. A printed
// line joins the counts of the last run with times taken over all runs.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void time_detection(int size, int repeats) {
    star_field_params params;
    params.width = size;
    params.height = size;
    // For 2048 this gives 4194304 / 2600 = 1613 stars. The product is an int and would overflow
    // for a size above 46340.
    params.star_count = size * size / 2600;  // 400 on 1024 x 1024
    params.hot_pixel_count = size * size / 20000;
    int status = 0;
    star_field_image_ptr field = star_field_make_template(params, status);
    if (field == nullptr) {
        std::printf("%d x %d: no field\n", size, size);
        return;
    }
    image_ptr image = star_field_to_record(*field);
    image_statistics(*image);
    for (int max_stars : {20, 100, 500}) {
        std::vector<double> times;
        star_detection detection;
        for (int r = 0; r < repeats; ++r) {
            const auto start = std::chrono::steady_clock::now();
            // Replacing the previous run's result falls between the two clock readings, so it is
            // part of the measured time.
            detection = star_detect(*image, max_stars);
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::printf("%4d x %4d, max_stars %3d: %3zu stars of %d candidates, %d narrow; median %.1f ms, fastest %.1f ms\n",
                    size, size, max_stars, detection.stars.size(), detection.candidates, detection.rejected_narrow,
                    median(times), *std::min_element(times.begin(), times.end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number; raising it to 1 leaves median and min_element a
    // value to read.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    time_detection(2048, repeats);
    time_detection(4096, repeats);
    return 0;
}
