// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw frames, tested through DNG files written with libtiff (no
// camera's own raw file is at hand): the mosaic read as its full-size
// luminance, the camera's clock as the codes, damaged files refused in
// LibRaw's words.
#include <gtest/gtest.h>

#include <libraw/libraw.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "image/import.h"
#include "image/raw_import.h"
#include "support/temp_folder.h"
#include "support/tiff_fixture.h"

namespace {

constexpr int WIDTH = 40;
constexpr int HEIGHT = 30;

// A mosaic whose cells of each colour follow one plane a + bx + cy, scaled
// per colour (red, green, blue of RGGB): its full-size luminance at an inner
// pixel is the mean of the three planes there.
std::uint16_t mosaic_value(int x, int y) {
    static const double gain[4] = {0.8, 1.0, 1.0, 0.5};
    return static_cast<std::uint16_t>(gain[2 * (y % 2) + x % 2] * (1000.0 + 20.0 * x + 30.0 * y));
}

std::vector<std::uint16_t> mosaic() {
    std::vector<std::uint16_t> values(std::size_t(WIDTH) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) values[std::size_t(y) * WIDTH + x] = mosaic_value(x, y);
    }
    return values;
}

// The 1 2 1 / 2 4 2 / 1 2 1 mean of the mosaic about an inner pixel.
double luminance_at(int x, int y) {
    static const int weight[3] = {1, 2, 1};
    double sum = 0.0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) sum += weight[dx + 1] * weight[dy + 1] * mosaic_value(x + dx, y + dy);
    }
    return sum / 16.0;
}

class raw_import : public testing::Test {
protected:
    void SetUp() override { config_reset(); }
    std::string file(const std::string& name) const { return folder.slash() + name; }
    image_ptr read(const std::string& name) {
        return import_fits(name.c_str(), import_settings{folder.slash(), false, true, true});
    }

    temp_folder folder;
    working_folder here{folder.path()};
    error_recorder errors;
};

TEST_F(raw_import, a_mosaic_reads_as_its_full_size_luminance_with_the_cameras_clock) {
    write_dng_fixture(file("frame.DNG"), WIDTH, HEIGHT, mosaic(), "2026:12:20 21:14:05");
    testing::internal::CaptureStderr();
    image_ptr image = read("frame.DNG");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(image) << (errors.messages().empty() ? "" : errors.messages()[0]);
    ASSERT_EQ(image->width, WIDTH);
    ASSERT_EQ(image->height, HEIGHT);
    ASSERT_EQ(image->file_values.size(), image->pixels.size());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {20, 15}, {38, 28}}) {
        const double want = luminance_at(x, y);
        EXPECT_NEAR(image->file_values[std::size_t(y) * WIDTH + x], want, 1e-3) << x << "," << y;
        EXPECT_EQ(image->at(x, y), std::lround(want)) << x << "," << y;
    }
    EXPECT_EQ(image->date_code, 20261220);
    EXPECT_EQ(image->time_code, 211405);

    std::int32_t date = 0, time = 0;
    EXPECT_TRUE(camera_raw_date_peek(file("frame.DNG"), date, time));
    EXPECT_EQ(date, 20261220);
    EXPECT_EQ(time, 211405);
}

TEST_F(raw_import, damaged_and_foreign_files_are_refused_in_librarys_words) {
    write_dng_fixture(file("good.dng"), WIDTH, HEIGHT, mosaic());
    const std::string bytes = read_text_file(file("good.dng"));
    struct damage_case {
        std::string name;
        std::string bytes;
        int code;  // LibRaw's return code, whose words the refusal gives
    };
    const std::vector<damage_case> damages = {
        {"empty.nef", "", LIBRAW_IO_ERROR},
        {"text.cr2", std::string(5000, 'w'), LIBRAW_FILE_UNSUPPORTED},
        {"header_only.dng", bytes.substr(0, 16), LIBRAW_IO_ERROR},
    };
    for (const damage_case& d : damages) {
        write_text_file(file(d.name), d.bytes);
        errors.clear();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read(d.name)) << d.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << d.name;
        ASSERT_EQ(errors.messages().size(), 1u) << d.name;
        EXPECT_EQ(errors.messages()[0], "import_camera_raw: Cannot read the raw frame of " + file(d.name) + ": " +
                                            libraw_strerror(d.code) + ". Fatal error.\n");
        std::int32_t date = 0, time = 0;
        EXPECT_FALSE(camera_raw_date_peek(file(d.name), date, time)) << d.name;
        EXPECT_EQ(date, -1);
    }
    errors.clear();
    EXPECT_TRUE(read("good.dng"));
    EXPECT_TRUE(errors.messages().empty());
}

}  // namespace
