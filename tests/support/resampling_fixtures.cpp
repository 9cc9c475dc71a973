// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/resampling_fixtures.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/log.h"

// Builds synthetic images in memory and reads back the log written in a temporary folder. A star
// field is a flat image plus noise, onto which stars are added one by one, all drawn from a single
// generator, so the order of the draws is part of what a seed means.
image_record resampling_image(int width, int height, std::int32_t value) {
    image_record image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, value);
    return image;
}

void resampling_add_star(image_record& image, double x, double y, double sigma, double peak) {
    // Five sigma is far enough for the profile to vanish: exp(-12.5) of a 50000 peak is about 0.19
    // counts.
    const int reach = static_cast<int>(std::ceil(5 * sigma));
    for (int row = std::max(0, int(y) - reach); row <= std::min(image.height - 1, int(y) + reach); ++row) {
        for (int column = std::max(0, int(x) - reach); column <= std::min(image.width - 1, int(x) + reach);
             ++column) {
            const double r2 = (column - x) * (column - x) + (row - y) * (row - y);
            const double value = image.at(column, row) + peak * std::exp(-r2 / (2 * sigma * sigma));
            // The cap comes before the conversion, which drops the fraction: 1000.19 is stored as
            // 1000.
            image.at(column, row) = static_cast<std::int32_t>(std::min(value, 65535.0));
        }
    }
}

image_record resampling_star_field(int width, int height, int stars, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    image_record image = resampling_image(width, height, 1000);
    for (std::int32_t& pixel : image.pixels) pixel += noise(random);
    std::uniform_real_distribution<double> column(0.0, width - 1.0);
    std::uniform_real_distribution<double> row(0.0, height - 1.0);
    std::uniform_real_distribution<double> sigma(1.0, 2.5);
    std::uniform_real_distribution<double> peak(500.0, 50000.0);
    for (int star = 0; star < stars; ++star) {
        // The draws are separate statements because C++ leaves the evaluation order of function
        // arguments open; with just one draw inside the call, the sequence stays fixed.
        const double x = column(random);
        const double y = row(random);
        const double s = sigma(random);
        resampling_add_star(image, x, y, s, peak(random));
    }
    return image;
}

resampling_log_capture::resampling_log_capture()
    : here_(std::make_unique<working_folder>(folder_.path())) {
    // This runs once here_ is in place, so that a log opened earlier in another folder does not go
    // on receiving the messages.
    log_close_for_tests();
}

std::string resampling_log_capture::text() const { return read_text_file(folder_.path() / "tarvelox.log"); }

int resampling_log_capture::count(const std::string& needle) const {
    const std::string all = text();
    int found = 0;
    // Matches do not overlap: "aa" is found twice in "aaaa". The needle must not be empty, since
    // its length is what moves the search on.
    for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) {
        ++found;
    }
    return found;
}
