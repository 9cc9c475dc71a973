// SPDX-License-Identifier: GPL-3.0-or-later
// The difference image: centred on no change, blank where either image is
// blank or saturated and near it, and on a generated pair with a supernova
// added, the supernova the brightest thing while the bright stars cancel.
#include "image/difference_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "align/brightness_match.h"
#include "support/aligned_pair.h"
#include "support/temp_folder.h"

namespace {

struct in_temp_folder {
    temp_folder folder;
    working_folder here{folder.path()};
};

image_ptr filled(int width, int height, std::int32_t value) { return image_create(width, height, value); }

// Subject = 2 x template + 100 everywhere but where a change is put.
TEST(difference_image, centres_no_change_and_blanks_what_cannot_be_compared) {
    in_temp_folder temp;
    const image_ptr aligned = filled(16, 12, 1000);
    const image_ptr subject = filled(16, 12, 2100);
    std::strcpy(subject->object_name, "NGC 7331");
    subject->date_code = 20051101;
    subject->at(2, 2) = 2140;         // brighter now by 40
    subject->at(3, 2) = 2000;         // fainter by 100
    aligned->at(4, 2) = 20000;        // fainter by 40099, beyond the range: held at 1
    subject->at(4, 2) = 1;
    aligned->at(2, 9) = BLANK_VALUE;  // no template data
    subject->at(12, 6) = 65535;       // a saturated pixel
    const difference_image d = make_difference(*subject, *aligned, 2.0, 100.0);
    ASSERT_NE(d.image, nullptr);
    const image_record& image = *d.image;
    EXPECT_EQ(d.zero, DIFFERENCE_ZERO);
    EXPECT_EQ(image.at(0, 0), DIFFERENCE_ZERO);
    EXPECT_EQ(image.at(2, 2), DIFFERENCE_ZERO + 40);
    EXPECT_EQ(image.at(3, 2), DIFFERENCE_ZERO - 100);
    EXPECT_EQ(image.at(4, 2), 1);
    // Blank within 3 px (a square) of the blank and the saturated pixel, valid beyond.
    for (const auto& [cx, cy] : {std::pair{2, 9}, std::pair{12, 6}}) {
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const bool near = std::abs(x - cx) <= SATURATION_REACH && std::abs(y - cy) <= SATURATION_REACH;
                if (near) {
                    EXPECT_EQ(image.at(x, y), BLANK_VALUE) << x << ", " << y;
                }
            }
        }
    }
    EXPECT_EQ(image.at(8, 6), DIFFERENCE_ZERO);
    EXPECT_EQ(image.at(12, 2), DIFFERENCE_ZERO);
    EXPECT_EQ(image.at(6, 9), DIFFERENCE_ZERO);
    EXPECT_STREQ(image.object_name, "NGC 7331");
    EXPECT_EQ(image.date_code, 20051101);
    EXPECT_EQ(image.maximum, DIFFERENCE_ZERO + 40);
}

TEST(difference_image, refuses_images_of_different_sizes) {
    const image_ptr subject = filled(16, 12, 1000);
    const image_ptr aligned = filled(12, 16, 1000);
    EXPECT_EQ(make_difference(*subject, *aligned, 1.0, 0.0).image, nullptr);
}

// A pair of another exposure and sky, a supernova added to the subject: after
// the brightness match, the brightest pixel of the difference is the
// supernova's, and the 15 brightest unsaturated stars cancel to within 10 per
// cent of their peak (the resampling of the template blurs a star a little).
TEST(difference_image, shows_the_supernova_and_cancels_the_stars) {
    in_temp_folder temp;
    aligned_pair_params params;
    params.exposure = 1.3;
    params.subject_sky = 1200;
    params.supernova = star_field_supernova{600.0, 430.0, 6000.0};
    const aligned_pair pair = make_aligned_pair(params);
    ASSERT_NE(pair.aligned, nullptr);
    const brightness_fit fit = fit_brightness(*pair.subject, *pair.aligned);
    ASSERT_TRUE(fit.valid);
    const difference_image d = make_difference(*pair.subject, *pair.aligned, fit.gain, fit.offset);
    ASSERT_NE(d.image, nullptr);
    const image_record& image = *d.image;

    const auto brightest = std::max_element(image.pixels.begin(), image.pixels.end());
    const auto index = static_cast<int>(brightest - image.pixels.begin());
    const star_field_star& supernova = *pair.subject_field->supernova;
    EXPECT_LE(std::hypot(index % image.width - supernova.x, index / image.width - supernova.y), 1.5)
        << "brightest at " << index % image.width << ", " << index / image.width;

    int checked = 0;
    for (const star_field_star& star : pair.subject_field->stars) {
        if (checked == 15) break;
        const int cx = static_cast<int>(std::lround(star.x)), cy = static_cast<int>(std::lround(star.y));
        if (cx < 3 || cy < 3 || cx >= image.width - 3 || cy >= image.height - 3) continue;
        if (star.peak + params.subject_sky >= 0.9 * PIXEL_VALID_MAX) continue;  // saturated
        double worst = 0;
        bool compared = true;
        for (int y = cy - 2; y <= cy + 2; ++y) {
            for (int x = cx - 2; x <= cx + 2; ++x) {
                compared &= image.at(x, y) != BLANK_VALUE;
                worst = std::max(worst, std::abs(static_cast<double>(image.at(x, y) - DIFFERENCE_ZERO)));
            }
        }
        if (!compared) continue;  // beside a saturated star or the template's edge
        ++checked;
        EXPECT_LE(worst, 0.1 * star.peak) << "star " << star.id << " of peak " << star.peak << " at " << star.x
                                          << ", " << star.y;
    }
    EXPECT_EQ(checked, 15);
    // The noise of a difference of two frames of sky about 1000 ADU.
    EXPECT_GT(d.noise, 30.0);
    EXPECT_LT(d.noise, 70.0);
}

}  // namespace
