// SPDX-License-Identifier: GPL-3.0-or-later
// A grey image from colour: the planes of a cube, and a Bayer mosaic whose
// pattern must leave no trace.
#include <gtest/gtest.h>
#include <fitsio.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/colour_luminance.h"
#include "image/import.h"
#include "support/temp_folder.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A flat field seen through each of the four Bayer patterns (its top left
// 2 x 2 cell), on an odd size so that the last row and column are of either
// colour: the luminance is the same everywhere, edges included.
struct pattern_case {
    std::string name;
    double cell[4];  // top left, top right, bottom left, bottom right
};

class mosaic_flat_field : public testing::TestWithParam<pattern_case> {};

TEST_P(mosaic_flat_field, has_no_pattern) {
    const int width = 9, height = 7;
    std::vector<float> mosaic(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) mosaic[y * width + x] = static_cast<float>(GetParam().cell[2 * (y % 2) + x % 2]);
    }
    const unfilled_vector<float> luminance = mosaic_luminance(mosaic, width, height);
    // Red 1000, green 2000 twice and blue 400 in every cell: (1000 + 4000 + 400) / 4.
    for (std::size_t i = 0; i < luminance.size(); ++i) EXPECT_FLOAT_EQ(luminance[i], 1350.0f) << i;
}

INSTANTIATE_TEST_SUITE_P(image, mosaic_flat_field,
                         testing::Values(pattern_case{"RGGB", {1000, 2000, 2000, 400}},
                                         pattern_case{"BGGR", {400, 2000, 2000, 1000}},
                                         pattern_case{"GRBG", {2000, 1000, 400, 2000}},
                                         pattern_case{"GBRG", {2000, 400, 1000, 2000}}),
                         [](const testing::TestParamInfo<pattern_case>& info) { return info.param.name; });

// A star's light keeps its centre: the filter is symmetric about each pixel.
TEST(mosaic_luminance, keeps_a_stars_centre_and_its_light) {
    const int width = 16, height = 16;
    std::vector<float> mosaic(static_cast<std::size_t>(width) * height, 0.0f);
    mosaic[7 * width + 6] = 800.0f;
    mosaic[7 * width + 7] = 400.0f;
    const unfilled_vector<float> luminance = mosaic_luminance(mosaic, width, height);
    double light = 0, x_moment = 0, y_moment = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            light += luminance[y * width + x];
            x_moment += x * luminance[y * width + x];
            y_moment += y * luminance[y * width + x];
        }
    }
    EXPECT_NEAR(light, 1200.0, 1e-3);
    EXPECT_NEAR(x_moment / light, (6 * 800.0 + 7 * 400.0) / 1200.0, 1e-6);
    EXPECT_NEAR(y_moment / light, 7.0, 1e-6);
}

TEST(mosaic_luminance, a_nan_blanks_its_neighbours_only) {
    std::vector<float> mosaic(25, 10.0f);
    mosaic[12] = NaN;  // the middle of 5 x 5
    const unfilled_vector<float> luminance = mosaic_luminance(mosaic, 5, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
            EXPECT_EQ(std::isnan(luminance[y * 5 + x]), near) << x << "," << y;
        }
    }
}

TEST(planes_luminance, is_the_mean_of_red_green_and_blue_without_a_fourth_plane) {
    // Two pixels, four planes: the fourth (alpha) is left out.
    const std::vector<float> planes = {30, 3, 60, 6, 90, NaN, 1e9f, 1e9f};
    const unfilled_vector<float> luminance = planes_luminance(planes, 2);
    ASSERT_EQ(luminance.size(), 2u);
    EXPECT_FLOAT_EQ(luminance[0], 60.0f);
    EXPECT_TRUE(std::isnan(luminance[1]));
}

TEST(names_bayer_pattern, knows_the_four_patterns) {
    for (const char* yes : {"RGGB", "bggr", "GRBG  ", "GbRg"}) EXPECT_TRUE(names_bayer_pattern(yes)) << yes;
    for (const char* no : {"", "[undefined]", "RGB", "MONO", "RGGBX", "RRGG", " RGGB"}) {
        EXPECT_FALSE(names_bayer_pattern(no)) << no;
    }
}

// Read from files: a cube of 3 or 4 planes, and a mosaic named by BAYERPAT or
// COLORTYP, give their luminance as pixels (16-bit values stay in their
// units) and as file values.
struct colour_file_case {
    std::string name;
    int planes;
    std::string key;  // "" for a cube
};

class colour_files : public testing::TestWithParam<colour_file_case> {
protected:
    void SetUp() override { config_reset(); }
    void TearDown() override { config_reset(); }
    temp_folder folder;
    working_folder here{folder.path()};
    error_recorder errors;
};

TEST_P(colour_files, read_as_their_luminance) {
    const colour_file_case& c = GetParam();
    const int width = 6, height = 4;
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    std::vector<double> values(plane * c.planes);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t p = i % plane;
        const int x = static_cast<int>(p % width), y = static_cast<int>(p / width);
        values[i] = c.planes > 1 ? 1000.0 * (1 + i / plane) + p   // planes 1000, 2000, 3000 (+ 4000) + p
                                 : (x % 2 == y % 2 ? 2000.0 : (y % 2 == 0 ? 1000.0 : 400.0));
    }
    fitsfile* f = nullptr;
    int status = 0;
    long axes[3] = {width, height, c.planes};
    fits_create_diskfile(&f, (folder.slash() + "colour.fits").c_str(), &status);
    fits_create_img(f, USHORT_IMG, c.planes > 1 ? 3 : 2, axes, &status);
    if (!c.key.empty()) fits_update_key(f, TSTRING, c.key.c_str(), const_cast<char*>("GRBG"), nullptr, &status);
    fits_write_img(f, TDOUBLE, 1, static_cast<LONGLONG>(values.size()), values.data(), &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);

    import_settings reading{folder.slash(), false, false, true};
    image_ptr image = import_fits("colour.fits", reading);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    ASSERT_EQ(image->file_values.size(), plane);
    for (std::size_t p = 0; p < plane; ++p) {
        const double want = c.planes > 1 ? 2000.0 + p : 1350.0;  // (1000 + 2000 + 3000) / 3 + p; the flat mosaic
        EXPECT_FLOAT_EQ(image->file_values[p], static_cast<float>(want)) << p;
        EXPECT_EQ(image->pixels[p], static_cast<std::int32_t>(std::lround(want))) << p;
    }
    EXPECT_TRUE(errors.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(image, colour_files,
                         testing::Values(colour_file_case{"cube_of_3_planes", 3, ""},
                                         colour_file_case{"cube_of_4_planes", 4, ""},
                                         colour_file_case{"mosaic_by_bayerpat", 1, "BAYERPAT"},
                                         colour_file_case{"mosaic_by_colortyp", 1, "COLORTYP"}),
                         [](const testing::TestParamInfo<colour_file_case>& info) { return info.param.name; });

}  // namespace
