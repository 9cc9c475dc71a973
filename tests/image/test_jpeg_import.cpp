// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/import.h"
#include "support/jpeg_fixture.h"
#include "support/temp_folder.h"

namespace {

class jpeg_import : public testing::Test {
protected:
    void SetUp() override { config_reset(); }
    std::string file(const std::string& name) const { return folder.slash() + name; }

    temp_folder folder;
    working_folder here{folder.path()};
    error_recorder errors;
};

// A 16 x 16 picture of four 8 x 8 blocks, each of one colour (so that the
// file holds them exactly): top left, top right, bottom left, bottom right.
jpeg_fixture four_blocks(int components, const std::vector<std::vector<unsigned char>>& colours) {
    jpeg_fixture picture{16, 16, components, {}};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const auto& colour = colours[(y / 8) * 2 + x / 8];
            picture.samples.insert(picture.samples.end(), colour.begin(), colour.end());
        }
    }
    return picture;
}

struct colour_case {
    std::string name;
    int components;
    std::vector<std::vector<unsigned char>> colours;
    std::vector<std::int32_t> expected;  // per block, as above
};

class jpeg_colours : public jpeg_import, public testing::WithParamInterface<colour_case> {};

TEST_P(jpeg_colours, become_the_mean_of_the_components) {
    const colour_case& c = GetParam();
    write_jpeg_fixture(file("picture.jpg"), four_blocks(c.components, c.colours));
    image_ptr image = import_jpeg(file("picture.jpg").c_str());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 16);
    // The top row of the picture is row 0.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(image->at(x, y), c.expected[(y / 8) * 2 + x / 8]) << "at (" << x << "," << y << ")";
        }
    }
    EXPECT_STREQ(image->object_name, "[undefined]");
    EXPECT_EQ(image->date_code, -1);
    EXPECT_EQ(image->time_code, -1);
    std::int32_t largest = 0;
    for (std::int32_t v : c.expected) largest = std::max(largest, v);
    EXPECT_EQ(image->maximum, largest);
    EXPECT_EQ(image->clip_level, 255);  // 8 bits a channel clip there
    EXPECT_TRUE(errors.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    image, jpeg_colours,
    testing::Values(
        // 61 / 3 = 20.33: the fraction is dropped. Black is raised to 1.
        colour_case{"rgb", 3, {{10, 20, 31}, {0, 0, 0}, {255, 255, 255}, {200, 100, 0}}, {20, 1, 255, 100}},
        colour_case{"greyscale", 1, {{0}, {1}, {128}, {255}}, {1, 1, 128, 255}},
        // Four components are averaged over four: 101 / 4 = 25.25.
        colour_case{"cmyk", 4, {{10, 20, 30, 41}, {0, 0, 0, 0}, {255, 255, 255, 255}, {40, 0, 0, 0}},
                    {25, 1, 255, 10}}),
    [](const testing::TestParamInfo<colour_case>& info) { return info.param.name; });

// What a broken file may look like, made from a good one.
struct damage_case {
    std::string name;
    std::function<std::string(const std::string& good)> damage;
};

class jpeg_damage : public jpeg_import, public testing::WithParamInterface<damage_case> {};

TEST_P(jpeg_damage, is_reported_and_gives_null) {
    write_jpeg_fixture(file("good.jpg"), four_blocks(3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}));
    write_text_file(file("bad.jpg"), GetParam().damage(read_text_file(file("good.jpg"))));
    EXPECT_EQ(import_jpeg(file("bad.jpg").c_str()), nullptr);
    ASSERT_EQ(errors.messages().size(), 1u);
    const std::string& message = errors.messages()[0];
    EXPECT_TRUE(message.starts_with("import_jpeg: Cannot decode " + file("bad.jpg") + ": ")) << message;
    EXPECT_TRUE(message.ends_with(". Fatal error.\n")) << message;

    // The failure leaves nothing behind: the next picture reads normally.
    EXPECT_TRUE(import_jpeg(file("good.jpg").c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    image, jpeg_damage,
    testing::Values(damage_case{"empty", [](const std::string&) { return std::string(); }},
                    damage_case{"not_a_jpeg", [](const std::string&) { return std::string("GIF89a and more bytes"); }},
                    // Cut inside the header, before any picture data.
                    damage_case{"cut_in_the_header", [](const std::string& good) { return good.substr(0, 120); }},
                    damage_case{"frame_header_corrupted",
                                [](const std::string& good) {
                                    std::string bad = good;
                                    std::size_t frame = bad.find("\xFF\xC0");
                                    if (frame != std::string::npos) bad[frame + 4] = '\x7F';  // sample precision
                                    return bad;
                                }}),
    [](const testing::TestParamInfo<damage_case>& info) { return info.param.name; });

// A file cut inside its picture data (one still being copied): the library
// would fill in what is missing and only warn; the picture is refused with
// the library's words, through the error dialog.
TEST_F(jpeg_import, a_picture_cut_in_its_data_is_refused) {
    jpeg_fixture noisy{64, 64, 3, std::vector<unsigned char>(64 * 64 * 3)};
    std::mt19937 random(7);
    for (unsigned char& sample : noisy.samples) sample = static_cast<unsigned char>(random() % 256);
    write_jpeg_fixture(file("good.jpg"), noisy);
    const std::string good = read_text_file(file("good.jpg"));
    ASSERT_GT(good.size(), 4000u);  // mostly picture data
    write_text_file(file("cut.jpg"), good.substr(0, good.size() / 2));
    testing::internal::CaptureStderr();
    EXPECT_EQ(import_jpeg(file("cut.jpg").c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0], "import_jpeg: Cannot decode " + file("cut.jpg") +
                                        ": Premature end of JPEG file (the file is cut short or damaged). Fatal error.\n");
    // The whole file still reads.
    errors.clear();
    EXPECT_TRUE(import_jpeg(file("good.jpg").c_str()));
    EXPECT_TRUE(errors.messages().empty());
}

// A header that announces far more picture than the file could hold (under
// one bit a block) is refused before anything is allocated: a file of a few
// hundred bytes must not make us decode gigabytes of made-up pixels.
TEST_F(jpeg_import, a_header_announcing_more_than_the_file_holds_is_refused) {
    write_jpeg_fixture(file("small.jpg"), four_blocks(3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}));
    std::string bytes = read_text_file(file("small.jpg"));
    const std::size_t frame = bytes.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    const std::string height_and_width = {'\x4E', '\x20', '\x4E', '\x20'};  // 20000 x 20000
    bytes.replace(frame + 5, 4, height_and_width);
    write_text_file(file("bomb.jpg"), bytes);

    EXPECT_EQ(import_jpeg(file("bomb.jpg").c_str()), nullptr);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"import_jpeg: Cannot decode " + file("bomb.jpg") +
                                                          ": File of " + std::to_string(bytes.size()) +
                                                          " bytes cannot hold a 20000 x 20000 picture. Fatal error.\n"});
}

// The most compressible picture there is, one colour all over, still holds
// more than one bit a block and reads.
TEST_F(jpeg_import, a_picture_of_one_colour_is_not_taken_for_a_short_file) {
    write_jpeg_fixture(file("flat.jpg"), {1024, 1024, 1, std::vector<unsigned char>(1024 * 1024, 90)});
    image_ptr image = import_jpeg(file("flat.jpg").c_str());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1024);
    EXPECT_EQ(image->pixels, std::vector<std::int32_t>(1024 * 1024, 90));
    EXPECT_TRUE(errors.messages().empty());
}

// A missing file is reported like a missing FITS file: a dialog, with why.
TEST_F(jpeg_import, a_file_that_cannot_be_opened_is_reported_with_its_reason) {
    EXPECT_EQ(import_jpeg(file("absent.jpg").c_str()), nullptr);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"ERROR: Cannot open input file " + file("absent.jpg") +
                                                          "\n  (file " + file("absent.jpg") +
                                                          ": No such file or directory)\n"});
}

}  // namespace
