// SPDX-License-Identifier: GPL-3.0-or-later
// Test images for the smoothing and resampling suites, built directly as
// image records, and a capture of what the log receives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/image_record.h"
#include "support/temp_folder.h"

// A width x height image with every pixel set to value.
image_record resampling_image(int width, int height, std::int32_t value);

// A star field: a background near 1000 with noise of a few counts and stars
// of Gaussian profile (sigma 1 to 2.5 pixels, peaks up to about 50000),
// all placed from the seed.
image_record resampling_star_field(int width, int height, int stars, unsigned seed);

// Adds one star of Gaussian profile to image (values capped at 65535).
void resampling_add_star(image_record& image, double x, double y, double sigma, double peak);

// Runs the test inside a fresh folder so that tarvelox.log holds only the
// messages logged while the capture lives.
class resampling_log_capture {
public:
    resampling_log_capture();
    std::string text() const;
    // How many times text() holds needle.
    int count(const std::string& needle) const;

private:
    temp_folder folder_;
    std::unique_ptr<working_folder> here_;
};
