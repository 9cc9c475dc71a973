// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <gsl/gsl_errno.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "align/lsu_read_pixel.h"
#include "core/config.h"
#include "support/lsu_read_pixel_gsl.h"
#include "support/resampling_fixtures.h"

namespace {

using read_function = double (*)(const image_record&, double, double, int&, bool);

// Every behaviour holds for both paths: GSL's interpolation and the direct one
// that reorientation uses.
struct read_path {
    const char* name;
    read_function read;
};
const read_path read_paths[] = {{"gsl", lsu_read_pixel_gsl}, {"direct", lsu_read_pixel_direct}};
void PrintTo(const read_path& path, std::ostream* out) { *out << path.name; }
std::string path_name(const testing::TestParamInfo<read_path>& info) { return info.param.name; }

// A surface that is a cubic in x and in y, so the 4 x 4 interpolation gives
// it back exactly wherever a window can be placed around the position.
double cubic_surface(double x, double y) { return 500 + 10 * x + 2 * x * x + 30 * y + x * y + y * y * y; }

image_record cubic_surface_image(int width, int height) {
    image_record image = resampling_image(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.at(x, y) = static_cast<std::int32_t>(cubic_surface(x, y));
    }
    return image;
}

class lsu_read : public testing::TestWithParam<read_path> {
protected:
    void TearDown() override { config_reset(); }
};

TEST_P(lsu_read, reproduces_a_cubic_surface_inside_and_in_moved_windows) {
    const image_record image = cubic_surface_image(12, 10);
    struct position {
        double x, y;
    };
    const position positions[] = {
        {5.0, 5.0},    // integer positions give the pixel itself
        {3.25, 4.5},   {6.75, 2.125}, {8.9, 6.99},  // interior windows
        {0.4, 0.7},    {1.5, 0.2},                  // windows moved to column 0 and row 0
        {9.5, 7.75},   {10.0, 8.0},                 // windows moved to column 7 and row 5
    };
    for (const position& p : positions) {
        int status = 0;
        const double value = GetParam().read(image, p.x, p.y, status, true);
        const double expected = cubic_surface(p.x, p.y);
        EXPECT_LE(std::abs(value - expected), 1e-9 * expected) << p.x << ", " << p.y;
        EXPECT_EQ(status, 0);
    }
}

TEST_P(lsu_read, a_blank_inside_the_4x4_window_blanks_the_read_and_one_outside_does_not) {
    // (5.5, 4.5) reads columns 4 to 7 and rows 3 to 6.
    struct blank_case {
        int x, y;
        bool blanks;
    };
    const blank_case cases[] = {{4, 3, true},  {7, 3, true},  {4, 6, true},  {7, 6, true}, {5, 5, true},
                                {3, 4, false}, {8, 4, false}, {5, 2, false}, {5, 7, false}};
    for (const blank_case& c : cases) {
        image_record image = cubic_surface_image(12, 10);
        image.at(c.x, c.y) = BLANK_VALUE;
        int status = 0;
        const double value = GetParam().read(image, 5.5, 4.5, status, true);
        EXPECT_EQ(status, 0);
        if (c.blanks) {
            EXPECT_EQ(value, BLANK_VALUE) << c.x << ", " << c.y;
        } else {
            EXPECT_LE(std::abs(value - cubic_surface(5.5, 4.5)), 1e-9 * value) << c.x << ", " << c.y;
        }
    }
}

TEST_P(lsu_read, an_out_of_range_result_fails_with_one_warning_when_warnings_are_on) {
    // Every row of the window reads 1, 1, 1, 65535: half-way between its
    // second and third columns the cubic is 1 - 65534 / 16 = -4094.875.
    image_record image = resampling_image(8, 8, 1);
    for (int y = 0; y < 8; ++y) image.at(5, y) = 65535;
    for (int warnings : {1, 0}) {
        resampling_log_capture log;
        int status = 0;
        EXPECT_EQ(GetParam().read(image, 3.5, 3.0, status, warnings != 0), 0.0);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(log.text(), warnings ? "*** WARNING: lsu_read_pixel: Result of interpolation out of range "
                                         "@(3.500000,3.000000); val = -4094.875000\n"
                                       : "");
    }
}

TEST_P(lsu_read, images_too_small_short_arrays_and_unplaceable_positions_read_blank) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct small_case {
        int width, height;
        std::size_t pixels;
        double x, y;
    };
    const small_case cases[] = {
        {4, 10, 40, 1.5, 4.5}, {10, 4, 40, 4.5, 1.5}, {1, 1, 1, 0.0, 0.0}, {0, 0, 0, 0.0, 0.0},
        {5, 5, 0, 2.5, 2.5},   // a record whose pixel array is missing
        {5, 5, 24, 2.5, 2.5},  // one pixel short
        {8, 8, 64, nan, 3.0},  {8, 8, 64, 3.0, nan},
    };
    for (const small_case& c : cases) {
        image_record image;
        image.width = c.width;
        image.height = c.height;
        image.pixels.assign(c.pixels, 100);
        int status = 0;
        EXPECT_EQ(GetParam().read(image, c.x, c.y, status, true), BLANK_VALUE) << c.width << "x" << c.height;
        EXPECT_EQ(status, 0);
    }
    // The smallest image that can be read.
    int status = 0;
    EXPECT_EQ(GetParam().read(resampling_image(5, 5, 100), 2.5, 2.5, status, true), 100.0);
    EXPECT_EQ(status, 0);
}

TEST_P(lsu_read, positions_outside_the_placed_window_fail_without_ending_the_program) {
    // GSL's default handler would abort on these: the window cannot move far
    // enough to hold the position (it stops at column width - 5, which ends
    // at column width - 2), so the interpolation itself refuses them.
    const double infinity = std::numeric_limits<double>::infinity();
    struct outside_case {
        double x, y;
    };
    const outside_case cases[] = {{6.5, 3.0}, {3.0, 6.5}, {-0.5, 3.0}, {3.0, -2.0}, {1e300, 3.0}, {-infinity, 3.0}};
    const image_record image = resampling_image(8, 8, 100);
    resampling_log_capture log;
    for (const outside_case& c : cases) {
        int status = 0;
        EXPECT_EQ(GetParam().read(image, c.x, c.y, status, true), 0.0) << c.x << ", " << c.y;
        EXPECT_EQ(status, 1);
    }
    EXPECT_EQ(log.count("; val = nan\n"), static_cast<int>(std::size(cases)));
}

INSTANTIATE_TEST_SUITE_P(paths, lsu_read, testing::ValuesIn(read_paths), path_name);

int gsl_errors_seen = 0;
void count_gsl_error(const char*, const char*, int, int) { ++gsl_errors_seen; }

TEST(lsu_read_gsl, leaves_the_installed_gsl_error_handler_in_place) {
    resampling_log_capture log;
    gsl_errors_seen = 0;
    gsl_error_handler_t* original = gsl_set_error_handler(count_gsl_error);
    int status = 0;
    lsu_read_pixel_gsl(resampling_image(8, 8, 100), 6.5, 3.0, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(gsl_errors_seen, 0);  // the read's own error was returned, not raised
    EXPECT_EQ(gsl_set_error_handler(original), &count_gsl_error);
}

// The direct path must give exactly the doubles, statuses and warnings of the
// GSL path, over positions inside, near and beyond the edges, with blanks and
// with stars bright enough to make the cubic overshoot.
TEST(lsu_read_paths, the_direct_path_gives_the_gsl_results_bit_for_bit) {
    image_record image = resampling_star_field(64, 48, 25, 7);
    image.at(20, 20) = BLANK_VALUE;
    image.at(50, 10) = BLANK_VALUE;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> column(-2.0, image.width + 1.0);
    std::uniform_real_distribution<double> row(-2.0, image.height + 1.0);
    std::vector<std::pair<double, double>> positions;
    for (int i = 0; i < 20000; ++i) positions.emplace_back(column(random), row(random));
    for (int i = 0; i < 2000; ++i) positions.emplace_back(std::floor(column(random)), std::floor(row(random)) + 0.5);

    std::string logs[2];
    int mismatches = 0, failures = 0, values = 0;
    {
        std::vector<double> gsl_results;
        std::vector<int> gsl_statuses;
        {
            resampling_log_capture log;
            for (const auto& [x, y] : positions) {
                int status = 0;
                gsl_results.push_back(lsu_read_pixel_gsl(image, x, y, status));
                gsl_statuses.push_back(status);
            }
            logs[0] = log.text();
        }
        resampling_log_capture log;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            int status = 0;
            const double direct = lsu_read_pixel_direct(image, positions[i].first, positions[i].second, status);
            if (std::memcmp(&direct, &gsl_results[i], sizeof direct) != 0 || status != gsl_statuses[i]) ++mismatches;
            failures += status;
            if (status == 0 && direct != BLANK_VALUE) ++values;
        }
        logs[1] = log.text();
    }
    config_reset();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(logs[1], logs[0]);
    // The positions reach every outcome: values, blanks and failures.
    EXPECT_GT(values, 10000);
    EXPECT_GT(failures, 100);
}

}  // namespace
