// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of an image made in blocks on the pool's threads is the image: every
// pixel, the file's own values of a floating-point image, the statistics, the
// object name, date and time; and the copy is its own (changing it leaves the
// original).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "image/image_record.h"
#include "platform/parallel_blocks.h"

namespace {

TEST(image_copy, is_the_image_whole_and_its_own) {
    for (int threads : {1, 5}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        set_thread_count(threads);
        // Odd sizes: the last block is a part block.
        image_ptr image = image_create(1031, 777, 0);
        ASSERT_NE(image, nullptr);
        for (std::size_t i = 0; i < image->pixels.size(); ++i) {
            image->pixels[i] = i % 97 == 0 ? BLANK_VALUE : static_cast<std::int32_t>((i * 2654435761u) % 65535) + 1;
        }
        image_statistics(*image);
        std::strcpy(image->object_name, "NGC7331");
        image->date_code = 20261220;
        image->time_code = 213000;
        image->sky_noise = 12.5;
        image->file_values.resize(image->pixels.size());
        for (std::size_t i = 0; i < image->file_values.size(); ++i) {
            image->file_values[i] = i % 97 == 0 ? std::nanf("") : static_cast<float>(image->pixels[i]) - 0.375f;
        }

        const image_ptr copy = image_copy(*image);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->width, image->width);
        EXPECT_EQ(copy->height, image->height);
        EXPECT_EQ(copy->pixels, image->pixels);
        ASSERT_EQ(copy->file_values.size(), image->file_values.size());
        EXPECT_EQ(std::memcmp(copy->file_values.data(), image->file_values.data(),
                              image->file_values.size() * sizeof(float)),
                  0);
        EXPECT_EQ(copy->maximum, image->maximum);
        EXPECT_EQ(copy->minimum, image->minimum);
        EXPECT_EQ(copy->lower_decile, image->lower_decile);
        EXPECT_EQ(copy->upper_decile, image->upper_decile);
        EXPECT_EQ(copy->mean_excess, image->mean_excess);
        EXPECT_EQ(copy->sky_level, image->sky_level);
        EXPECT_EQ(copy->sky_noise, image->sky_noise);
        EXPECT_EQ(copy->bright_level, image->bright_level);
        EXPECT_STREQ(copy->object_name, "NGC7331");
        EXPECT_EQ(copy->date_code, 20261220);
        EXPECT_EQ(copy->time_code, 213000);
        copy->pixels[5] = 4;
        EXPECT_NE(image->pixels[5], 4);
        copy->file_values[5] = 4.0f;
        EXPECT_NE(image->file_values[5], 4.0f);

        // An image of integers has no file values, nor has its copy.
        image->file_values.clear();
        EXPECT_TRUE(image_copy(*image)->file_values.empty());
    }
}

}  // namespace
