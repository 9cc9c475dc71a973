// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG export: the grey levels and channel choice of the picture, the locator
// cross, the file's form, the hand-over to FITS, refusals and write failures.
#include "image/jpeg_export.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/config.h"
#include "image/display_transform.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"
#include "support/writer_readback.h"

namespace fs = std::filesystem;

namespace {

// Quality 100 still rounds in the colour conversion and the cosine transform.
constexpr int JPEG_TOLERANCE = 2;

// The deciles are given rather than measured, so a test can place the pixel value anywhere against
// them. The cast comes before the product so that it is formed in std::size_t, not int.
image_record constant_image(int width, int height, std::int32_t value, int lower, int upper) {
    image_record image;
    image.width = width;
    image.height = height;
    image.lower_decile = lower;
    image.upper_decile = upper;
    image.pixels.assign(static_cast<std::size_t>(width) * height, value);
    return image;
}

// A sky of 1000 rising to the right and downward, with a few bright stars.
image_record sky_image(int width, int height) {
    // The background runs from 900 at the top left to 900 + 4 * 49 + 3 * 44 = 1228 at the far
    // corner of a 50 x 45 image. The stars and the blank pixel sit at fixed places, reaching
    // column 41 and row 40, so the image must be at least 42 x 41.
    image_record image = constant_image(width, height, 0, 1000, 1200);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at(x, y) = 900 + 4 * x + 3 * y;
    const int stars[][3] = {{10, 10, 5000}, {40, 20, 60000}, {25, 35, 1500}};
    // Each star is a 3 x 3 patch that replaces the sky: full value in the middle, a half beside it
    // and a third at the corners, so 60000 gives 30000 and 20000.
    for (const auto& star : stars)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) image.at(star[0] + dx, star[1] + dy) = star[2] / (1 + dx * dx + dy * dy);
    image.at(5, 40) = BLANK_VALUE;
    return image;
}

// The expected grey comes from the display transform itself, so these tests check what the writer
// does with a grey level and not the stretch curve. The transform is built from the image passed
// in, with that image's own statistics.
int log_grey(const image_record& image, double factor, int x, int y) {
    transform_ptr transform = transform_init(image, factor, TRANSFORM_LOG);
    return transform_do(*transform, image.at(x, y));
}

// Configuration and export state are reset before and after each test, so settings neither enter
// from an earlier test nor leak into a later one.
class jpeg_export : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        jpeg_export_reset();
        opts.folder = folder.slash();
    }
    void TearDown() override {
        config_reset();
        jpeg_export_reset();
    }
    // Only the channel codes change; brightness and as_fits keep their defaults unless a test sets
    // them. Tests that leave brightness alone compare with a factor of 1.0, so they depend on that
    // default.
    void options(int red, int green, int blue) {
        opts.channels[0] = red;
        opts.channels[1] = green;
        opts.channels[2] = blue;
    }
    std::string out(const std::string& name) const { return folder.slash() + name; }

    temp_folder folder;
    error_recorder errors;
    jpeg_options opts;
};

struct locator_case {
    int x;
    int y;
    int value;
};

class jpeg_locator : public testing::TestWithParam<locator_case> {};

// Marker at (100, 50), grey 60: four arms at 255 from 5 to 16 pixels out.
TEST_P(jpeg_locator, draws_four_arms_with_a_gap) {
    const locator_case& c = GetParam();
    EXPECT_EQ(jpeg_locator_mark(60, c.x, c.y, 100, 50), c.value) << "(" << c.x << ", " << c.y << ")";
}

// In each direction the pairs 4/5 and 16/17 fix both ends of an arm, 5 and 16 included. The last
// four points lie off the axes, such as (110, 51) just beside an arm, and keep their grey, as an
// arm is one pixel wide.
INSTANTIATE_TEST_SUITE_P(
    marker_100_50, jpeg_locator,
    testing::Values(locator_case{100, 50, 60}, locator_case{104, 50, 60}, locator_case{105, 50, 255},
                    locator_case{116, 50, 255}, locator_case{117, 50, 60}, locator_case{96, 50, 60},
                    locator_case{95, 50, 255}, locator_case{84, 50, 255}, locator_case{83, 50, 60},
                    locator_case{100, 54, 60}, locator_case{100, 55, 255}, locator_case{100, 66, 255},
                    locator_case{100, 67, 60}, locator_case{100, 46, 60}, locator_case{100, 45, 255},
                    locator_case{100, 34, 255}, locator_case{100, 33, 60}, locator_case{105, 55, 60},
                    locator_case{110, 51, 60}, locator_case{101, 60, 60}, locator_case{116, 66, 60}));

TEST(jpeg_locator_none, draws_nothing_at_the_no_marker_position) {
    // Columns 0 to 39 are at least 999 away from -999, far past the 16 pixels an arm reaches.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(jpeg_locator_mark(77, x, y, -999, -999), 77);
}

class jpeg_export_grey : public jpeg_export, public testing::WithParamInterface<double> {};

// T, T, T with one image: a grey picture of the image's Log stretch at the
// factor set, in a baseline quality-100 RGB file of the image's size.
TEST_P(jpeg_export_grey, is_the_log_stretch_at_the_factor) {
    const double factor = GetParam();
    const image_record image = sky_image(50, 45);
    options(JPEG_CHANNEL_T, JPEG_CHANNEL_T, JPEG_CHANNEL_T);
    opts.brightness = factor;
    int status = 0;
    jpeg_make(image, image, image, opts, "grey.jpg", -999, -999, status);

    ASSERT_EQ(status, 0);
    EXPECT_TRUE(errors.messages().empty());
    const jpeg_readback file = readback_jpeg(out("grey.jpg"));
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.width, 50);
    EXPECT_EQ(file.height, 45);
    EXPECT_EQ(file.components, 3);
    EXPECT_TRUE(file.baseline);
    // libjpeg scales each quantisation entry down to its minimum of 1 at quality 100, so a table
    // of ones identifies that quality.
    EXPECT_EQ(file.luma_quant, std::vector<int>(64, 1)) << "quality 100";
    int worst = 0;
    for (int y = 0; y < file.height; ++y) {
        for (int x = 0; x < file.width; ++x) {
            const int expected = log_grey(image, factor, x, y);
            for (int channel = 0; channel < 3; ++channel) {
                worst = std::max(worst, std::abs(file.sample(x, y, channel) - expected));
            }
            // In a grey picture red and blue must also agree with each other, more closely than
            // with the expected level: a shift of both by 2 passes, a tint of 2 between them does
            // not.
            ASSERT_LE(std::abs(file.sample(x, y, 0) - file.sample(x, y, 2)), 1) << x << ", " << y;
        }
    }
    EXPECT_LE(worst, JPEG_TOLERANCE);
}

INSTANTIATE_TEST_SUITE_P(factors, jpeg_export_grey, testing::Values(1.0, 2.0, 0.3));

struct channel_case {
    int codes[3];
    char sources[4];  // per channel: 'T', 'S', 'D' or '0'
};

class jpeg_export_channels : public jpeg_export, public testing::WithParamInterface<channel_case> {};

// Three constant images of different levels and statistics: each channel
// shows the grey level of the image its code names, through its own stretch.
TEST_P(jpeg_export_channels, take_the_named_image) {
    // T and D share their deciles and differ in value, while S has deciles of its own, so both a
    // wrong image and a wrong stretch can show up in the grey level.
    const channel_case& c = GetParam();
    const image_record t = constant_image(36, 20, 11, 10, 11);
    const image_record s = constant_image(36, 20, 300, 100, 110);
    const image_record d = constant_image(36, 20, 17, 10, 11);
    options(c.codes[0], c.codes[1], c.codes[2]);
    int status = 0;
    jpeg_make(t, s, d, opts, "channels.jpg", -999, -999, status);
    ASSERT_EQ(status, 0);

    const int grey_t = log_grey(t, 1.0, 0, 0);
    const int grey_s = log_grey(s, 1.0, 0, 0);
    const int grey_d = log_grey(d, 1.0, 0, 0);
    // This guards the test itself: black, T, S and D must lie more than 20 levels apart in that
    // order, or a swapped channel could pass within JPEG_TOLERANCE.
    ASSERT_TRUE(grey_t > 20 && grey_s - grey_t > 20 && grey_d - grey_s > 20) << grey_t << " " << grey_s << " " << grey_d;
    const jpeg_readback file = readback_jpeg(out("channels.jpg"));
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.width, 36);
    EXPECT_EQ(file.height, 20);
    for (int channel = 0; channel < 3; ++channel) {
        const char source = c.sources[channel];
        const int expected = source == 'T' ? grey_t : source == 'S' ? grey_s : source == 'D' ? grey_d : 0;
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{35, 19}, std::pair{17, 9}}) {
            EXPECT_LE(std::abs(file.sample(x, y, channel) - expected), JPEG_TOLERANCE)
                << "channel " << channel << " at " << x << ", " << y;
        }
    }
}

// The all-zero case still writes a full-size picture, all black. The last one shows that
// JPEG_CHANNEL_INVALID also falls back to D.
INSTANTIATE_TEST_SUITE_P(
    codes, jpeg_export_channels,
    testing::Values(channel_case{{JPEG_CHANNEL_T, JPEG_CHANNEL_S, JPEG_CHANNEL_D}, "TSD"},
                    channel_case{{JPEG_CHANNEL_D, JPEG_CHANNEL_ZERO, JPEG_CHANNEL_T}, "D0T"},
                    channel_case{{JPEG_CHANNEL_ZERO, JPEG_CHANNEL_S, JPEG_CHANNEL_S}, "0SS"},
                    channel_case{{JPEG_CHANNEL_ZERO, JPEG_CHANNEL_ZERO, JPEG_CHANNEL_ZERO}, "000"},
                    // L with no marker is D.
                    channel_case{{JPEG_CHANNEL_L, JPEG_CHANNEL_T, JPEG_CHANNEL_INVALID}, "DTD"}));

class jpeg_export_cross : public jpeg_export, public testing::WithParamInterface<int> {};

// The cross lands where the marker is, with the picture's top row first.
TEST_P(jpeg_export_cross, is_drawn_around_the_marker) {
    const int code = GetParam();
    // The marker at (100, 50) leaves room for whole arms, which end at column 116 and row 66. With
    // the rows reversed it would stand on row 79 - 50 = 29, and the left and right arms looked for
    // on row 50 would be missing. T and S hold another value because both codes must draw on D.
    const image_record d = constant_image(130, 80, 1100, 1000, 1200);
    const image_record other = constant_image(130, 80, 5000, 1000, 1200);
    options(code, code, code);
    int status = 0;
    jpeg_make(other, other, d, opts, "cross.jpg", 100, 50, status);
    ASSERT_EQ(status, 0);

    const int grey = log_grey(d, 1.0, 0, 0);
    const jpeg_readback file = readback_jpeg(out("cross.jpg"));
    ASSERT_TRUE(file.ok);
    const auto at = [&](int x, int y) { return file.sample(x, y, 1); };
    for (int step = 5; step <= 16; ++step) {
        EXPECT_GE(at(100 + step, 50), 255 - JPEG_TOLERANCE) << step;
        EXPECT_GE(at(100 - step, 50), 255 - JPEG_TOLERANCE) << step;
        EXPECT_GE(at(100, 50 + step), 255 - JPEG_TOLERANCE) << step;
        EXPECT_GE(at(100, 50 - step), 255 - JPEG_TOLERANCE) << step;
    }
    // These points are the marker itself, the last gap pixels 4 out, the first pixels past the
    // ends at 17 and some away from the arms. Several share an 8 x 8 JPEG block with an arm's
    // sharp edge.
    for (const auto& [x, y] : {std::pair{100, 50}, std::pair{104, 50}, std::pair{100, 46}, std::pair{117, 50},
                               std::pair{100, 67}, std::pair{110, 55}, std::pair{0, 0}, std::pair{100, 29}}) {
        EXPECT_LE(std::abs(at(x, y) - grey), JPEG_TOLERANCE + 2) << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(codes, jpeg_export_cross, testing::Values(JPEG_CHANNEL_L, JPEG_CHANNEL_INVALID));

TEST_F(jpeg_export, as_fits_writes_the_d_image_at_the_same_path) {
    const image_record t = constant_image(6, 4, 100, 10, 20);
    image_record d = constant_image(6, 4, 40000, 10, 20);
    d.at(2, 3) = BLANK_VALUE;
    opts.as_fits = true;
    int status = 0;
    jpeg_make(t, t, d, opts, "out.jpg", -999, -999, status);

    EXPECT_EQ(status, 0);
    // The name still ends in .jpg but the contents are FITS, so reading it as a JPEG must fail.
    EXPECT_FALSE(readback_jpeg(out("out.jpg")).ok);
    const fits_readback file = readback_fits(out("out.jpg"));
    ASSERT_TRUE(file.ok);
    std::vector<int> expected(24, 40000);
    // Pixel (2, 3) is at 3 * 6 + 2 = 20 in row order, and a blank pixel reads back as 0.
    expected[3 * 6 + 2] = 0;
    EXPECT_EQ(file.pixels, expected);
}

TEST_F(jpeg_export, replaces_an_existing_file) {
    // The old file is much longer than the new picture, so writing over it without truncation
    // would leave a tail of x after the end marker.
    write_text_file(out("old.jpg"), std::string(200000, 'x'));
    const image_record image = sky_image(50, 45);
    options(JPEG_CHANNEL_T, JPEG_CHANNEL_T, JPEG_CHANNEL_T);
    int status = 0;
    jpeg_make(image, image, image, opts, "old.jpg", -999, -999, status);

    EXPECT_EQ(status, 0);
    const std::string bytes = read_text_file(out("old.jpg"));
    // Below two bytes, size() - 2 would wrap round and substr would throw.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_LT(bytes.size(), 200000u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << "the file ends with the picture's end marker";
    EXPECT_TRUE(readback_jpeg(out("old.jpg")).ok);
}

struct refusal_case {
    const char* what;
    int t_width, t_height, s_width, s_height, d_width, d_height;
    bool drop_s_pixels;
    const char* message;
};

class jpeg_export_refusal : public jpeg_export, public testing::WithParamInterface<refusal_case> {};

// Images that cannot be walked in step are refused before the file is touched.
TEST_P(jpeg_export_refusal, reports_and_keeps_the_old_file) {
    const refusal_case& c = GetParam();
    // If the file were opened for writing before the checks, these contents would be gone.
    write_text_file(out("keep.jpg"), "old contents");
    const image_record t = constant_image(c.t_width, c.t_height, 500, 100, 200);
    image_record s = constant_image(c.s_width, c.s_height, 500, 100, 200);
    const image_record d = constant_image(c.d_width, c.d_height, 500, 100, 200);
    if (c.drop_s_pixels) s.pixels.clear();
    options(JPEG_CHANNEL_T, JPEG_CHANNEL_S, JPEG_CHANNEL_D);
    int status = 0;
    jpeg_make(t, s, d, opts, "keep.jpg", -999, -999, status);

    EXPECT_EQ(status, 1) << c.what;
    EXPECT_EQ(errors.messages(), std::vector<std::string>{c.message}) << c.what;
    EXPECT_EQ(read_text_file(out("keep.jpg")), "old contents") << c.what;
}

// 20 x 11 and 11 x 20 both have 220 pixels, so comparing counts would not be enough. Three 0 x 0
// images agree in size and are refused for having no pixels instead.
INSTANTIATE_TEST_SUITE_P(
    sizes, jpeg_export_refusal,
    testing::Values(
        refusal_case{"T smaller", 20, 10, 20, 11, 20, 11, false,
                     "jpeg_make: T, S and D images must have the same size (T 20 x 10, S 20 x 11, D 20 x 11)\n"},
        refusal_case{"D smaller", 20, 11, 20, 11, 19, 11, false,
                     "jpeg_make: T, S and D images must have the same size (T 20 x 11, S 20 x 11, D 19 x 11)\n"},
        refusal_case{"D as many pixels, other shape", 20, 11, 20, 11, 11, 20, false,
                     "jpeg_make: T, S and D images must have the same size (T 20 x 11, S 20 x 11, D 11 x 20)\n"},
        refusal_case{"S larger", 20, 11, 40, 22, 20, 11, false,
                     "jpeg_make: T, S and D images must have the same size (T 20 x 11, S 40 x 22, D 20 x 11)\n"},
        refusal_case{"S without pixels", 20, 11, 20, 11, 20, 11, true, "jpeg_make: image has no pixels to write\n"},
        refusal_case{"empty images", 0, 0, 0, 0, 0, 0, false, "jpeg_make: image has no pixels to write\n"}));

TEST_F(jpeg_export, path_over_255_characters_is_refused) {
    const image_record image = sky_image(50, 45);
    options(JPEG_CHANNEL_T, JPEG_CHANNEL_T, JPEG_CHANNEL_T);
    // The limit is on the whole path: folder and name together come to 255 characters.
    const std::string fits = std::string(255 - folder.slash().size(), 'n');
    int status = 0;
    jpeg_make(image, image, image, opts, fits, -999, -999, status);
    EXPECT_EQ(status, 0) << "255 characters are accepted";
    EXPECT_TRUE(readback_jpeg(out(fits)).ok);

    // status is still 0 from the first call, so the 1 comes from this one, and the single message
    // below shows that the accepted name reported nothing.
    jpeg_make(image, image, image, opts, fits + "x", -999, -999, status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(out(fits + "x")));
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"jpeg_make: output file name is longer than 255 characters: " +
                                                          out(fits + "x") + "\n"});
}

TEST_F(jpeg_export, output_that_cannot_be_opened_is_reported) {
    const image_record image = sky_image(50, 45);
    options(JPEG_CHANNEL_T, JPEG_CHANNEL_T, JPEG_CHANNEL_T);
    // The first name needs a folder that is not created on demand; the empty one makes the path
    // the output folder itself.
    const std::pair<std::string, std::string> cases[] = {{"missing/x.jpg", "its folder does not exist"},
                                                         {"", "it is a folder"}};
    for (const auto& [name, reason] : cases) {
        errors.clear();
        int status = 0;
        jpeg_make(image, image, image, opts, name, -999, -999, status);
        EXPECT_EQ(status, 1) << name;
        EXPECT_EQ(errors.messages(), std::vector<std::string>{"jpeg_make: can't open output file " + out(name) +
                                                              "\n  (file " + out(name) + ": " + reason + ")\n"});
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// The disk fills up part-way: the library's error comes back as a reported
// failure, the program goes on and no broken file is left.
TEST_F(jpeg_export, disk_full_is_a_reported_failure) {
    const image_record image = sky_image(50, 45);
    image_record big = constant_image(400, 300, 0, 1000, 1200);
    // 7919 and 4000 have no common factor, so the values run through all 4000 levels from 900 to
    // 4899 before repeating. Such a busy picture compresses badly and passes the 8000-byte limit
    // part-way.
    for (std::size_t i = 0; i < big.pixels.size(); ++i) big.pixels[i] = 900 + static_cast<int>((i * 7919) % 4000);
    options(JPEG_CHANNEL_T, JPEG_CHANNEL_S, JPEG_CHANNEL_D);
    int status = 0;
    {
        // The braces end the limit's lifetime before the checks and before the next picture is
        // written.
        file_size_limit limit(8000);
        jpeg_make(big, big, big, opts, "full.jpg", -999, -999, status);
    }
    EXPECT_EQ(status, 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0].rfind("jpeg_make: error writing output file " + out("full.jpg") + ": ", 0), 0u)
        << errors.messages()[0];
    EXPECT_FALSE(fs::exists(out("full.jpg")));

    // The writer still works afterwards.
    int next = 0;
    jpeg_make(image, image, image, opts, "after.jpg", -999, -999, next);
    EXPECT_EQ(next, 0);
    EXPECT_TRUE(readback_jpeg(out("after.jpg")).ok);
}

}  // namespace

namespace {

// A picture is written as it is: its grey image pixel for pixel, and a
// coloured square in its colour, in the JPEG form of the illustrations.
TEST_F(jpeg_export, writes_a_picture_with_its_colours) {
    const image_record image = sky_image(50, 45);
    rgb_picture picture = grey_picture(image, 1.0, TRANSFORM_LOG);
    // Rows and columns 16 to 31 cover whole 8 x 8 JPEG blocks, so the square's edge falls on block
    // borders. The colour is 0xRRGGBB, here pure green.
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x) picture.pixels[static_cast<std::size_t>(y) * 50 + x] = 0x00ff00;
    int status = 0;
    jpeg_write_picture(picture, out("picture.jpg"), status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(errors.messages().empty());
    const jpeg_readback file = readback_jpeg(out("picture.jpg"));
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.width, 50);
    EXPECT_EQ(file.height, 45);
    EXPECT_TRUE(file.baseline);
    EXPECT_EQ(file.luma_quant, std::vector<int>(64, 1)) << "quality 100";
    int off = 0;
    for (int y = 0; y < file.height; ++y) {
        for (int x = 0; x < file.width; ++x) {
            // Two pixels on each side of the square's edge, 14 to 17 and 30 to 33, are in neither
            // set and go unchecked, as colours can blend across such an edge.
            const bool in_square = x >= 18 && x < 30 && y >= 18 && y < 30;
            const bool near_square = x >= 14 && x < 34 && y >= 14 && y < 34;
            if (in_square) {
                off += std::abs(file.sample(x, y, 0)) > 8 || std::abs(file.sample(x, y, 1) - 255) > 8 ||
                       std::abs(file.sample(x, y, 2)) > 8;
            } else if (!near_square) {
                for (int channel = 0; channel < 3; ++channel) {
                    off += std::abs(file.sample(x, y, channel) - log_grey(image, 1.0, x, y)) > JPEG_TOLERANCE;
                }
            }
        }
    }
    EXPECT_EQ(off, 0);

    // The pixels are still there, so the zero width alone causes the refusal. The message says
    // jpeg_make although jpeg_write_picture was called.
    picture.width = 0;
    jpeg_write_picture(picture, out("none.jpg"), status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(out("none.jpg")));
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"jpeg_make: image has no pixels to write\n"});
}

}  // namespace
