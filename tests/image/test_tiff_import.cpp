// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/date_codes.h"
#include "image/import.h"
#include "image/tiff_import.h"
#include "support/temp_folder.h"
#include "support/tiff_fixture.h"

namespace {

// With 16 x 16 tiles this size takes 3 by 2 tiles. The last column of tiles holds 5 columns of the
// picture and the last row 13 rows, so padding read as picture would show.
constexpr int WIDTH = 37;  // neither strips nor 16 x 16 tiles fit it evenly
constexpr int HEIGHT = 29;
// This pixel is not among those compared with the picture further down, so those checks need no
// exception for it.
constexpr int BLANK_X = 5;  // the pixel written as 0 or NaN
constexpr int BLANK_Y = 4;

// The picture's value at a pixel, 100 to 1718: every pixel differs.
double picture(int x, int y) { return 100.0 + 2.0 * x + 55.0 * y; }

// A form of the picture: how its values are written, what a pixel reads
// and what file value the readout shows (null: the pixels say all).
struct tiff_case {
    std::string name;
    // The table leaves the values empty; the test fills a copy.
    tiff_fixture form;                      // values filled in from write_value
    std::function<double(double)> written;  // the file's value (each channel's) of a picture value
    // Without a value the form has no blank, and the picture is written at that pixel too.
    std::optional<double> blank;            // written at (BLANK_X, BLANK_Y) and read as blank
    std::function<int(double)> pixel;       // the pixel of a picture value; null: mapped by the robust range
    // Null also demands that the record keeps no file values at all.
    std::function<double(double)> file_value;
};

tiff_fixture form(int bits, int format, int channels = 1) {
    tiff_fixture f;
    f.width = WIDTH;
    f.height = HEIGHT;
    f.bits = bits;
    f.format = format;
    f.channels = channels;
    return f;
}

// Works on a copy and returns it, so that a form with unusual settings can be written as one
// expression inside the table.
tiff_fixture with(tiff_fixture f, const std::function<void(tiff_fixture&)>& change) {
    change(f);
    return f;
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const auto same = [](double v) { return v; };
const auto rounded = [](double v) { return static_cast<int>(std::lround(v)); };

// The picture is scaled to suit each form. Dividing by 8 keeps it within 8 bits. Dividing by 65535
// puts it between 0 and 1, and the reader is expected to scale it back. The physical units run
// below zero, 100 becoming -2, so there a negative value is data and NaN marks the blank. The sums
// lie far above 65535, so just their order and file values can be checked.
const std::vector<tiff_case> CASES = {
    {"grey_16_strips", form(16, SAMPLEFORMAT_UINT), same, 0.0, rounded, nullptr},
    {"grey_16_tiles_deflate", with(form(16, SAMPLEFORMAT_UINT), [](tiff_fixture& f) {
         f.tiled = true;
         f.compression = COMPRESSION_ADOBE_DEFLATE;
     }), same, 0.0, rounded, nullptr},
    {"grey_16_min_is_white_lzw", with(form(16, SAMPLEFORMAT_UINT), [](tiff_fixture& f) {
         // Here brightness runs downwards: 849 is written as 64686 and must read as 849 again. The
         // blank is written as 65535, which is 0 once inverted.
         f.min_is_white = true;
         f.compression = COMPRESSION_LZW;
     }), [](double v) { return 65535 - v; }, 65535.0, rounded, nullptr},
    {"grey_8_packbits", with(form(8, SAMPLEFORMAT_UINT), [](tiff_fixture& f) { f.compression = COMPRESSION_PACKBITS; }),
     [](double v) { return std::round(v / 8); }, 0.0, [](double v) { return int(std::lround(v / 8)); }, nullptr},
    {"signed_16", form(16, SAMPLEFORMAT_INT), same, -7.0, rounded, nullptr},
    {"float_0_to_1", form(32, SAMPLEFORMAT_IEEEFP), [](double v) { return v / 65535; }, NaN, rounded,
     [](double v) { return v / 65535; }},
    {"double_physical_units_tiles", with(form(64, SAMPLEFORMAT_IEEEFP), [](tiff_fixture& f) { f.tiled = true; }),
     [](double v) { return v * 0.01 - 3.0; }, NaN, nullptr, [](double v) { return v * 0.01 - 3.0; }},
    // A sum has no value for blank: 0 is the least sum, mapped to 1.
    {"int32_sums", form(32, SAMPLEFORMAT_UINT), [](double v) { return v * 40000; }, std::nullopt, nullptr,
     [](double v) { return v * 40000; }},
    {"rgb_8", form(8, SAMPLEFORMAT_UINT, 3), [](double v) { return std::round(v / 8); }, 0.0,
     [](double v) { return int(std::lround(v / 8)); }, [](double v) { return std::round(v / 8); }},
    {"rgb_16_separate_planes_alpha_tiles", with(form(16, SAMPLEFORMAT_UINT, 3), [](tiff_fixture& f) {
         // The values hold the three colours without the alpha, and the expected pixel is the mean
         // of those three alone. An alpha taken into the mean would shift it.
         f.separate = true;
         f.alpha = true;
         f.tiled = true;
     }), same, 0.0, rounded, same},
};

// GoogleTest finds this by the argument's type and prints the name in place of the raw bytes of
// the case.
void PrintTo(const tiff_case& c, std::ostream* out) { *out << c.name; }

class tiff_import : public testing::Test {
protected:
    // Each test starts from the same settings, whatever an earlier one changed.
    void SetUp() override { config_reset(); }
    std::string file(const std::string& name) const { return folder.slash() + name; }
    image_ptr read(const std::string& name, bool keep_values = true) {
        return import_tiff(file(name).c_str(), import_settings{folder.slash(), false, true, keep_values});
    }

    // The order matters: the working folder is set from the temporary one, and is destroyed before
    // it.
    temp_folder folder;
    working_folder here{folder.path()};
    error_recorder errors;
};

// The interface adds the parameter alone. TestWithParam would bring in testing::Test a second
// time, beside the one from the fixture.
class tiff_forms : public tiff_import, public testing::WithParamInterface<tiff_case> {};

// Channel c of an RGB form holds written(v) + 3c - 3: the mean is written(v).
TEST_P(tiff_forms, read_each_pixel_and_blank_as_their_fits_twins_would) {
    const tiff_case& c = GetParam();
    tiff_fixture f = c.form;
    const std::size_t plane = std::size_t(WIDTH) * HEIGHT;
    // One whole plane per channel, whichever way the file will store them: channel 1 at (17, 13)
    // is index 1073 + 13 * 37 + 17 = 1571.
    f.values.resize(plane * f.channels);
    for (int ch = 0; ch < f.channels; ++ch) {
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                // The shifts -3, 0 and 3 cancel in the mean: 849 is written as 846, 849 and 852. A
                // reader that took the first or last channel alone would be off by 3.
                const double shift = f.channels == 3 ? 3.0 * ch - 3.0 : 0.0;
                const bool blank = c.blank && x == BLANK_X && y == BLANK_Y;
                // The blank goes unshifted into every channel, so that their mean is the blank
                // value too.
                f.values[ch * plane + std::size_t(y) * WIDTH + x] = blank ? *c.blank : c.written(picture(x, y)) + shift;
            }
        }
    }
    write_tiff_fixture(file("image.tif"), f);
    // libtiff's default handlers print to standard error, so the capture shows whether they are
    // kept quiet during the read.
    testing::internal::CaptureStderr();
    image_ptr image = read("image.tif");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(image) << (errors.messages().empty() ? "" : errors.messages()[0]);
    ASSERT_EQ(image->width, WIDTH);
    ASSERT_EQ(image->height, HEIGHT);
    if (c.blank) {
        EXPECT_EQ(image->at(BLANK_X, BLANK_Y), BLANK_VALUE);
    }
    // Three corners and an inner pixel. Column 36 lies in the narrow last column of tiles, where a
    // wrong row stride shows.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {36, 0}, {17, 13}, {36, 28}}) {
        if (c.pixel) {
            EXPECT_EQ(image->at(x, y), c.pixel(picture(x, y))) << x << "," << y;
        }
        if (c.file_value) {
            ASSERT_EQ(image->file_values.size(), plane);
            const double want = c.file_value(picture(x, y));
            // The tolerance is relative, since the forms run from thousandths to tens of millions.
            EXPECT_NEAR(image->file_values[std::size_t(y) * WIDTH + x], want, 1e-6 * std::abs(want)) << x << "," << y;
        }
    }
    // The read asks for the values to be kept, yet a form whose pixels already give them exactly
    // must not store a second copy.
    if (!c.file_value) {
        EXPECT_TRUE(image->file_values.empty());
    }
    // An 8-bit form's stars are flat at 255, every other's at the working range's top.
    EXPECT_EQ(image->clip_level, c.form.bits == 8 ? 255 : PIXEL_VALID_MAX);
    // The picture holds 216, 218 and 273 at the three pixels compared, so even a difference of 2
    // must survive the mapping.
    if (!c.pixel) {
        // The robust range keeps the order of the values: brighter reads brighter.
        EXPECT_LT(image->at(3, 2), image->at(4, 2));
        EXPECT_LT(image->at(4, 2), image->at(4, 3));
    }
}

INSTANTIATE_TEST_SUITE_P(image, tiff_forms, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<tiff_case>& info) { return info.param.name; });

TEST_F(tiff_import, the_date_time_tag_gives_the_codes_for_the_time_order) {
    tiff_fixture f = form(16, SAMPLEFORMAT_UINT);
    f.values.assign(std::size_t(WIDTH) * HEIGHT, 1000.0);
    f.date_time = "2026:12:20 21:14:05";
    write_tiff_fixture(file("dated.tif"), f);
    image_ptr image = read("dated.tif");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->date_code, 20261220);
    EXPECT_EQ(image->time_code, 211405);
    // Starts at 0, which is neither the expected code nor the -1 of a missing one, so the peek has
    // to write both.
    std::int32_t date = 0, time = 0;
    EXPECT_TRUE(tiff_date_peek(file("dated.tif"), date, time));
    EXPECT_EQ(date, 20261220);
    EXPECT_EQ(time, 211405);
}

TEST(tiff_date_time, only_a_whole_valid_value_gives_codes) {
    struct date_case {
        const char* value;
        std::int32_t date;
        std::int32_t time;
    };
    // The codes are the digits read as one number, so 00:00:60 gives 60, its leading zeros gone.
    // That case also shows that second 60 is accepted and that text after the time is ignored. A
    // fault in either half costs both codes: hour 24 leaves the date at -1 too.
    for (const date_case& c : std::vector<date_case>{{"2026:12:20 21:14:05", 20261220, 211405},
                                                      {"1999:01:31 00:00:60 and more", 19990131, 60},
                                                      {"    :  :     :  :  ", -1, -1},
                                                      {"0000:00:00 00:00:00", -1, -1},
                                                      {"2026:13:20 21:14:05", -1, -1},
                                                      {"2026:12:20 24:14:05", -1, -1},
                                                      {"2026-12-20T21:14:05", -1, -1},
                                                      {"2026:12:2x 21:14:05", -1, -1},
                                                      {"2026:12:20 21:14", -1, -1},
                                                      {nullptr, -1, -1}}) {
        std::int32_t date = 0, time = 0;
        tiff_date_time_codes(c.value, date, time);
        EXPECT_EQ(date, c.date) << (c.value ? c.value : "null");
        EXPECT_EQ(time, c.time) << (c.value ? c.value : "null");
    }
}

// A damaged file is refused in libtiff's own words, nothing reaches standard
// error, and the next good file reads as before.
TEST_F(tiff_import, a_damaged_file_is_refused_in_the_librarys_words) {
    tiff_fixture f = form(16, SAMPLEFORMAT_UINT);
    f.compression = COMPRESSION_ADOBE_DEFLATE;
    f.values.resize(std::size_t(WIDTH) * HEIGHT);
    // 7919 shares no factor with 5000, so these 1073 values all differ, scattered over 1000 to
    // 5999. Deflate cannot shrink them to a few bytes, which leaves data for the damage below to
    // hit.
    for (std::size_t i = 0; i < f.values.size(); ++i) f.values[i] = 1000 + (i * 7919) % 5000;
    write_tiff_fixture(file("good.tif"), f);
    const std::string bytes = read_text_file(file("good.tif"));

    struct damage_case {
        std::string name;
        std::string bytes;
        std::string words;  // what the refusal says
    };
    std::string scrambled = bytes;
    // Starts after the 8 bytes of the TIFF header, so the file still opens and the failure comes
    // in decoding. XOR with a value other than 0 changes each byte it touches.
    for (std::size_t i = 8; i < 40 && i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5a);
    const std::vector<damage_case> damages = {
        {"not_tiff.tif", "plain text, no image", "Cannot open " + file("not_tiff.tif") + " as a TIFF file: "},
        {"header_only.tif", bytes.substr(0, 8), "Cannot open " + file("header_only.tif") + " as a TIFF file: "},
        {"scrambled.tif", scrambled, "Cannot decode " + file("scrambled.tif") + ": "},
    };
    for (const damage_case& d : damages) {
        write_text_file(file(d.name), d.bytes);
        // Each case expects exactly one message, so those of the case before must go.
        errors.clear();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read(d.name)) << d.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << d.name;
        ASSERT_EQ(errors.messages().size(), 1u) << d.name;
        const std::string& message = errors.messages()[0];
        EXPECT_NE(message.find(d.words), std::string::npos) << message;
        // The reason after the colon is libtiff's, not empty.
        const std::size_t reason = message.find(d.words) + d.words.size();
        // If the closing words followed the colon at once, the two positions would be equal.
        EXPECT_GT(message.find(". Fatal error."), reason) << message;
    }
    errors.clear();
    image_ptr good = read("good.tif");
    ASSERT_TRUE(good);
    // Pixel (3, 2) is index 77: 77 * 7919 = 609763, which leaves 4763, so it reads 5763.
    EXPECT_EQ(good->at(3, 2), 1000 + (std::size_t(2 * WIDTH + 3) * 7919) % 5000);
    EXPECT_TRUE(errors.messages().empty());
}

// Sets the first value of each named tag of the file's first directory (a
// little-endian file, as libtiff writes on this machine).
void patch_tags(std::string& bytes, const std::vector<std::pair<int, std::uint16_t>>& values) {
    // Reads n bytes with the lowest first: 0x30 0x75 gives 0x7530, or 30000. The cast to unsigned
    // keeps bytes above 0x7f from turning negative.
    auto at = [&](std::size_t i, int n) {
        std::uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes.at(i + k));
        return v;
    };
    // Bytes 4 to 7 of the header give the offset of the first directory.
    const std::size_t directory = at(4, 4);
    for (std::uint32_t e = 0; e < at(directory, 2); ++e) {
        // A directory is a 2-byte count followed by entries of 12 bytes: tag, type, number of
        // values, then the value itself at offset 8.
        const std::size_t entry = directory + 2 + 12 * e;
        for (const auto& [tag, value] : values) {
            // A tag the directory lacks is passed over, not added.
            if (at(entry, 2) != std::uint32_t(tag)) continue;
            // Writes the low two bytes of the 4-byte value field and keeps the upper two, which
            // suits a 16-bit value and also a 32-bit one below 65536.
            bytes.at(entry + 8) = static_cast<char>(value & 0xff);
            bytes.at(entry + 9) = static_cast<char>(value >> 8);
        }
    }
}

TEST_F(tiff_import, a_size_its_data_cannot_hold_is_refused_before_its_image_is_made) {
    tiff_fixture f = form(16, SAMPLEFORMAT_UINT);
    f.values.assign(std::size_t(WIDTH) * HEIGHT, 1000.0);
    // The whole picture goes into one strip, so the directory describes a single piece of data.
    f.rows_per_strip = HEIGHT;
    write_tiff_fixture(file("small.tif"), f);
    std::string bytes = read_text_file(file("small.tif"));
    // The rows per strip grow with the height, so the claimed image is still one strip. It would
    // need 1.8e9 bytes where the picture written has 2146.
    patch_tags(bytes, {{TIFFTAG_IMAGEWIDTH, 30000}, {TIFFTAG_IMAGELENGTH, 30000}, {TIFFTAG_ROWSPERSTRIP, 30000}});
    write_text_file(file("claims.tif"), bytes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read("claims.tif"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_NE(errors.messages()[0].find("cannot hold a 30000 x 30000 image"), std::string::npos)
        << errors.messages()[0];
}

}  // namespace
