// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "image/import.h"
#include "image/value_mapping.h"
#include "platform/parallel_blocks.h"
#include "support/fits_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/reason_line.h"
#include "support/temp_folder.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::int32_t B = BLANK_VALUE;

// Each test works in its own folder, which is also the folder it reads from.
class fits_import : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        reading.fits_path = folder.slash();
    }
    void TearDown() override { config_reset(); }
    std::string file(const std::string& name) const { return folder.slash() + name; }

    // As the window reads: a floating-point image keeps the file's values.
    import_settings keeping_values() const {
        import_settings kept = reading;
        kept.keep_file_values = true;
        return kept;
    }

    temp_folder folder;
    import_settings reading;
    working_folder here{folder.path()};
    error_recorder errors;
};

// Adds or replaces numeric keys in the first unit of an existing file.
void set_number_keys(const std::string& path, const std::vector<std::pair<std::string, double>>& keys) {
    fitsfile* f = nullptr;
    int status = 0;
    fits_open_diskfile(&f, path.c_str(), READWRITE, &status);
    for (const auto& [key, value] : keys) {
        double v = value;
        fits_update_key(f, TDOUBLE, key.c_str(), &v, nullptr, &status);
    }
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

// A FITS header of the given cards and no data at all.
void write_header_only(const std::string& path, const std::vector<std::pair<std::string, std::string>>& cards) {
    std::string header;
    auto add = [&header](std::string card) {
        card.resize(80, ' ');
        header += card;
    };
    for (const auto& [key, value] : cards) {
        char card[81];
        std::snprintf(card, sizeof card, "%-8s= %20s", key.c_str(), value.c_str());
        add(card);
    }
    add("END");
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    write_text_file(path, header);
}

std::vector<std::pair<std::string, std::string>> header_of_size(const std::string& width, const std::string& height) {
    return {{"SIMPLE", "T"}, {"BITPIX", "16"}, {"NAXIS", "2"}, {"NAXIS1", width}, {"NAXIS2", height}};
}

// ---------------------------------------------------------------- pixel types

struct pixel_case {
    std::string name;
    int bitpix;
    std::vector<double> values;  // 4 x 2, as stored (before any scaling)
    std::vector<std::pair<std::string, double>> scaling;
    // Empty where the pixels are the value rule's mapping of the file values
    // (whose own cases are in test_value_mapping).
    std::vector<std::int32_t> expected;
    // The file's values the record keeps: those of an image the pixels do
    // not hold as they are.
    std::vector<double> file_values = {};
};

// Float for float, NaN equal to NaN.
bool same_floats(std::span<const float> got, const std::vector<double>& expected) {
    if (got.size() != expected.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const float want = static_cast<float>(expected[i]);
        if (!(got[i] == want || (std::isnan(got[i]) && std::isnan(want)))) return false;
    }
    return true;
}

// The pixels the value rule makes of the values.
std::vector<std::int32_t> by_the_value_rule(std::span<const float> values, bool whole_numbers) {
    const value_mapping mapping = value_mapping_of(values, whole_numbers);
    std::vector<std::int32_t> pixels(values.size());
    map_values(mapping, values, pixels);
    return pixels;
}

std::string floats_text(std::span<const float> values) {
    std::string text;
    for (float v : values) text += std::to_string(v) + " ";
    return text;
}

class fits_pixel_types : public fits_import, public testing::WithParamInterface<pixel_case> {};

TEST_P(fits_pixel_types, become_valid_values_or_blank) {
    const pixel_case& c = GetParam();
    write_fits_fixture(file("pixels.fits"), {4, 2, c.bitpix, c.values, {}});
    if (!c.scaling.empty()) set_number_keys(file("pixels.fits"), c.scaling);

    image_ptr image = import_fits("pixels.fits", keeping_values());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 2);
    const std::vector<std::int32_t> expected =
        c.expected.empty() ? by_the_value_rule(image->file_values, c.bitpix > 0) : c.expected;
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(image->pixels, expected);
    EXPECT_TRUE(same_floats(image->file_values, c.file_values)) << floats_text(image->file_values);
    // Read for the alignment or a tool, the same pixels without the values.
    image_ptr pixels_only = import_fits("pixels.fits", reading);
    ASSERT_TRUE(pixels_only);
    EXPECT_EQ(pixels_only->pixels, expected);
    EXPECT_TRUE(pixels_only->file_values.empty());
    // The statistics describe the pixels as imported.
    std::int32_t largest = -9999;
    for (std::int32_t p : expected) largest = std::max(largest, p);
    EXPECT_EQ(image->maximum, largest);
    // Pixels outside 1..65535 are made blank, never reported.
    EXPECT_TRUE(errors.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    image, fits_pixel_types,
    testing::Values(
        pixel_case{"bytes", BYTE_IMG, {0, 1, 2, 3, 128, 200, 254, 255}, {}, {B, 1, 2, 3, 128, 200, 254, 255}},
        pixel_case{"signed_16_bit",
                   SHORT_IMG,
                   {-32768, -1, 0, 1, 2, 1000, 32766, 32767},
                   {},
                   {B, B, B, 1, 2, 1000, 32766, 32767}},
        pixel_case{"unsigned_16_bit",
                   USHORT_IMG,
                   {0, 1, 2, 32767, 32768, 40000, 65534, 65535},
                   {},
                   {B, 1, 2, 32767, 32768, 40000, 65534, 65535}},
        // 32-bit whole numbers within the 16-bit range are read as 16-bit ones.
        pixel_case{"32_bit_within_the_16_bit_range",
                   LONG_IMG,
                   {-5, 0, 1, 65535, 2, 7, 40000, 300},
                   {},
                   {B, B, 1, 65535, 2, 7, 40000, 300}},
        // Sums beyond 65535 go through the value rule and keep their values.
        pixel_case{"32_bit_sums",
                   LONG_IMG,
                   {-2147483648.0, 0, 1, 65535, 65536, 70000, 2147483647.0, 300},
                   {},
                   {},
                   {-2147483648.0, 0, 1, 65535, 65536, 70000, 2147483647.0, 300}},
        // A stack normalised to 0..1 reads as its 16-bit form: 0 is blank.
        pixel_case{"float_within_0_and_1",
                   FLOAT_IMG,
                   {0, 1.0 / 65535, 0.5, 1, NaN, 0.25, 0.75, 2.0 / 65535},
                   {},
                   {B, 1, 32768, 65535, B, 16384, 49151, 2},
                   {0, 1.0 / 65535, 0.5, 1, NaN, 0.25, 0.75, 2.0 / 65535}},
        // NaN and infinities are undefined pixels; values beyond the range of
        // int are values like any other, not a read failure.
        pixel_case{"float_with_nan_and_huge_values",
                   FLOAT_IMG,
                   {NaN, 1, 65535, 65536, -3, 1e12, INF, 250},
                   {},
                   {},
                   {NaN, 1, 65535, 65536, -3, 1e12, NaN, 250}},
        // A double beyond the range of float is an infinite float.
        pixel_case{"double",
                   DOUBLE_IMG,
                   {NaN, 1, 65535, 65536, -3, 1e300, -INF, 30000},
                   {},
                   {},
                   {NaN, 1, 65535, 65536, -3, INF, NaN, 30000}},
        // The file values keep the fractions.
        pixel_case{"float_with_fractions",
                   FLOAT_IMG,
                   {0.5, 1.75, 185.9258, 65535.4, -3.25, 0.001, 2.5, 40000.125},
                   {},
                   {},
                   {0.5, 1.75, 185.9258, 65535.4, -3.25, 0.001, 2.5, 40000.125}},
        pixel_case{"float_scaled_by_bscale_and_bzero",
                   FLOAT_IMG,
                   {0.5, 1.75, 10, 20, -3.25, 0, 2.5, 100},
                   {{"BSCALE", 2.0}, {"BZERO", 100.0}},
                   {},
                   {101, 103.5, 120, 140, 93.5, 100, 105, 300}},
        pixel_case{"scaled_by_bscale_and_bzero",
                   SHORT_IMG,
                   {-50, -49, 0, 1, 450, 32767, -32768, 10},
                   {{"BSCALE", 2.0}, {"BZERO", 100.0}},
                   {B, 2, 100, 102, 1000, B, B, 120}}),
    [](const testing::TestParamInfo<pixel_case>& info) { return info.param.name; });

// Float images large enough for many blocks of their read, against the
// value rule applied to CFITSIO's own reading of the same file as floats:
// values all over the range, those next to its edges (below 1, at 65536),
// not numbers, infinities and values beyond int; plain and offset by BZERO.
struct wide_float_case {
    std::string name;
    double zero;  // BZERO; none when 0
};

class fits_float_reads : public fits_import, public testing::WithParamInterface<wide_float_case> {};

TEST_P(fits_float_reads, give_what_cfitsio_converts) {
    const int width = 301, height = 263;  // not a whole number of blocks
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-100.0, 66000.0);
    std::vector<double> values(static_cast<std::size_t>(width) * height);
    for (double& v : values) v = static_cast<float>(value(random));
    const double edges[] = {NaN,    INF,     -INF,     1e12, -1e12,   0.0,        0.99999994, 1.0,
                            1.5,    -0.5,    65535.0,  65535.996, 65536.0, 65536.004, 2.5e9,      -2.5e9};
    for (std::size_t i = 0; i < std::size(edges); ++i) values[i * 997] = edges[i];
    write_fits_fixture(file("float.fits"), {width, height, FLOAT_IMG, values, {}});
    if (GetParam().zero != 0.0) set_number_keys(file("float.fits"), {{"BZERO", GetParam().zero}});

    fitsfile* f = nullptr;
    int status = 0;
    fits_open_diskfile(&f, file("float.fits").c_str(), READONLY, &status);
    std::vector<float> read(values.size());
    long first[2] = {1, 1};
    float undefined = std::numeric_limits<float>::quiet_NaN();
    int any_undefined = 0;
    fits_read_pix(f, TFLOAT, first, static_cast<LONGLONG>(read.size()), &undefined, read.data(), &any_undefined,
                  &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
    const std::vector<std::int32_t> expected = by_the_value_rule(read, false);
    EXPECT_EQ(expected[997 * 1], BLANK_VALUE);    // infinity
    EXPECT_EQ(expected[997 * 3], PIXEL_VALID_MAX);  // the largest value

    for (const int threads : {1, 5}) {
        set_thread_count(threads);
        image_ptr image = import_fits("float.fits", keeping_values());
        ASSERT_TRUE(image) << threads << " threads";
        EXPECT_EQ(image->pixels, expected) << threads << " threads";
        ASSERT_EQ(image->file_values.size(), values.size());
        EXPECT_EQ(image->file_values[997 * 7], static_cast<float>(1.0 + GetParam().zero));
        EXPECT_TRUE(std::isnan(image->file_values[0]));
    }
    set_thread_count(1);
    EXPECT_TRUE(errors.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(image, fits_float_reads,
                         testing::Values(wide_float_case{"plain", 0.0}, wide_float_case{"offset", 0.5}),
                         [](const testing::TestParamInfo<wide_float_case>& info) { return info.param.name; });

// 16-bit images large enough for many blocks of the direct read, against
// CFITSIO's own conversion of the same file: stored as signed values, as
// unsigned (BZERO 32768), with a BLANK value or a scaling (read by CFITSIO),
// and gzip-compressed (CFITSIO unpacks it; the bytes on disk are not the
// image's).
struct wide_16_bit_case {
    std::string name;
    int bitpix;
    std::string file_name;
    std::vector<std::pair<std::string, double>> keys;
};

class fits_16_bit_reads : public fits_import, public testing::WithParamInterface<wide_16_bit_case> {};

TEST_P(fits_16_bit_reads, give_what_cfitsio_converts) {
    const wide_16_bit_case& c = GetParam();
    const int width = 301, height = 263;  // not a whole number of blocks
    std::mt19937 random(4);
    const double low = c.bitpix == USHORT_IMG ? 0 : -32768, high = c.bitpix == USHORT_IMG ? 65535 : 32767;
    std::uniform_int_distribution<int> value(static_cast<int>(low), static_cast<int>(high));
    std::vector<double> values(static_cast<std::size_t>(width) * height);
    for (double& v : values) v = value(random);
    values[0] = low;
    values[1] = high;
    values[2] = 0;
    values[values.size() - 1] = 1;
    values[values.size() / 2] = 7;  // the BLANK value where there is one
    const bool gzip = c.file_name.ends_with(".gz");
    write_fits_fixture(file(gzip ? "plain.fits" : c.file_name), {width, height, c.bitpix, values, {}});
    fitsfile* f = nullptr;
    int status = 0;
    if (gzip) {
        // CFITSIO writes a file whose name ends in .gz compressed.
        fitsfile* plain = nullptr;
        fits_open_diskfile(&plain, file("plain.fits").c_str(), READONLY, &status);
        fits_create_file(&f, file(c.file_name).c_str(), &status);
        fits_copy_file(plain, f, 1, 1, 1, &status);
        fits_close_file(f, &status);
        fits_close_file(plain, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(read_text_file(file(c.file_name)).substr(0, 2), "\x1f\x8b");
    }
    if (!c.keys.empty()) {
        fits_open_diskfile(&f, file(c.file_name).c_str(), READWRITE, &status);
        for (const auto& [key, number] : c.keys) {
            if (key == "BLANK") {
                long blank = static_cast<long>(number);
                fits_update_key(f, TLONG, key.c_str(), &blank, nullptr, &status);
            } else {
                double v = number;
                fits_update_key(f, TDOUBLE, key.c_str(), &v, nullptr, &status);
            }
        }
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
    }
    fits_open_diskfile(&f, file(c.file_name).c_str(), READONLY, &status);
    std::vector<std::int32_t> expected(values.size());
    long first[2] = {1, 1};
    std::int32_t undefined = BLANK_VALUE;
    int any_undefined = 0;
    fits_read_pix(f, TINT, first, static_cast<LONGLONG>(expected.size()), &undefined, expected.data(),
                  &any_undefined, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
    for (std::int32_t& v : expected) {
        if (!pixel_is_valid(v)) v = BLANK_VALUE;
    }
    ASSERT_GT(std::count(expected.begin(), expected.end(), BLANK_VALUE), 0);

    for (const int threads : {1, 5}) {
        set_thread_count(threads);
        image_ptr image = import_fits(c.file_name.c_str(), reading);
        ASSERT_TRUE(image) << threads << " threads";
        EXPECT_EQ(image->pixels, expected) << threads << " threads";
    }
    set_thread_count(1);
    EXPECT_TRUE(errors.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    image, fits_16_bit_reads,
    testing::Values(wide_16_bit_case{"signed", SHORT_IMG, "signed.fits", {}},
                    wide_16_bit_case{"unsigned", USHORT_IMG, "unsigned.fits", {}},
                    wide_16_bit_case{"blank_value", USHORT_IMG, "blank.fits", {{"BLANK", 7.0}}},
                    wide_16_bit_case{"scaled", SHORT_IMG, "scaled.fits", {{"BSCALE", 1.5}, {"BZERO", 3.0}}},
                    wide_16_bit_case{"offset_other_than_32768", SHORT_IMG, "offset.fits", {{"BZERO", 1000.0}}},
                    wide_16_bit_case{"gzip", USHORT_IMG, "packed.fits.gz", {}}),
    [](const testing::TestParamInfo<wide_16_bit_case>& info) { return info.param.name; });

// ------------------------------------------------------- OBJECT and DATE-OBS

struct header_case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
    std::string object_name;
    std::int32_t date_code, time_code;
};

class fits_header_keys : public fits_import, public testing::WithParamInterface<header_case> {};

TEST_P(fits_header_keys, give_the_object_name_and_the_date_and_time_codes) {
    const header_case& c = GetParam();
    write_fits_fixture(file("keys.fits"), {2, 2, USHORT_IMG, {10, 20, 30, 40}, c.keys});
    image_ptr image = import_fits("keys.fits", reading);
    ASSERT_TRUE(image);
    EXPECT_STREQ(image->object_name, c.object_name.c_str());
    EXPECT_EQ(image->date_code, c.date_code);
    EXPECT_EQ(image->time_code, c.time_code);

    // The header peek reads the same codes.
    int date = 0;
    int time = 0;
    ASSERT_TRUE(fits_object_peek("keys.fits", reading, &date, &time));
    EXPECT_EQ(date, c.date_code);
    EXPECT_EQ(time, c.time_code);
}

INSTANTIATE_TEST_SUITE_P(
    image, fits_header_keys,
    testing::Values(
        header_case{"neither_key", {}, "[undefined]", -1, -1},
        header_case{"full_date_and_time",
                    {{"OBJECT", "NGC 1234"}, {"DATE-OBS", "2005-11-01T23:14:15"}},
                    "NGC 1234",
                    20051101,
                    231415},
        header_case{"date_only", {{"DATE-OBS", "2005-11-01"}}, "[undefined]", -1, -1},
        header_case{"fraction_of_a_second", {{"DATE-OBS", "2018-09-07T22:31:45.431"}}, "[undefined]", 20180907,
                    223145},
        header_case{"day_month_year", {{"DATE-OBS", "29/11/51"}}, "[undefined]", -1, -1},
        header_case{"cut_before_the_seconds", {{"DATE-OBS", "2005-11-01T23:14"}}, "[undefined]", -1, -1},
        header_case{"object_kept_as_written", {{"OBJECT", "m51  B  600s"}}, "m51  B  600s", -1, -1}),
    [](const testing::TestParamInfo<header_case>& info) { return info.param.name; });

// ----------------------------------------------------------------- refusals

struct refusal_case {
    std::string name;
    std::string file_name;
    std::function<void(const std::string& path)> make;  // null: no file
    std::string message;  // the whole message, or its beginning when it ends in "..."
};

class fits_refusals : public fits_import, public testing::WithParamInterface<refusal_case> {};

TEST_P(fits_refusals, report_one_error_and_give_null) {
    const refusal_case& c = GetParam();
    if (c.make) c.make(file(c.file_name));
    EXPECT_EQ(import_fits(c.file_name.c_str(), reading), nullptr);
    ASSERT_EQ(errors.messages().size(), 1u);
    if (c.message.ends_with("...")) {
        const std::string beginning = c.message.substr(0, c.message.size() - 3);
        EXPECT_TRUE(errors.messages()[0].starts_with(beginning)) << errors.messages()[0];
    } else {
        EXPECT_EQ(without_reason_line(errors.messages()[0]), c.message);
    }
}

const std::string open_failure = "import_fits: fits_open_image failure. Returned status ...";
const std::string not_2d = "import_fits: Error in BITPIX or NAXIS fields. Is this image 2-dimensional? Fatal error.\n";

// A 2 x 2 image of the given planes (a fourth axis of 2 with four axes).
void write_cube(const std::string& path, long planes, int dimensions = 3) {
    fitsfile* f = nullptr;
    int status = 0;
    long axes[4] = {2, 2, planes, 2};
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, SHORT_IMG, dimensions, axes, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

void write_table_only(const std::string& path) {
    fitsfile* f = nullptr;
    int status = 0;
    char name[] = "A", form[] = "1J";
    char* names[] = {name};
    char* forms[] = {form};
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, SHORT_IMG, 0, nullptr, &status);
    fits_create_tbl(f, BINARY_TBL, 1, 1, names, forms, nullptr, "T", &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

void write_cut_short(const std::string& path) {
    write_fits_fixture(path, {100, 100, USHORT_IMG, std::vector<double>(10000, 500.0), {}});
    std::filesystem::resize_file(path, 2880 + 4000);  // the header and 2000 of 10000 pixels
}

INSTANTIATE_TEST_SUITE_P(
    image, fits_refusals,
    testing::Values(
        refusal_case{"missing_file", "missing.fits", nullptr,
                     "import_fits: fits_open_image failure. Returned status 104 (could not open the named file). Fatal error.\n"},
        refusal_case{"not_fits", "text.fits", [](const std::string& p) { write_text_file(p, "just some text\n"); },
                     open_failure},
        // Only the four exact JPEG endings go to the JPEG reader.
        refusal_case{"mixed_case_jpeg_ending", "picture.Jpg",
                     [](const std::string& p) { write_jpeg_fixture(p, {8, 8, 1, std::vector<unsigned char>(64, 9)}); },
                     open_failure},
        // Neither grey nor colour: a cube of 2 or 5 planes, or four axes.
        refusal_case{"cube_of_2_planes", "cube.fits", [](const std::string& p) { write_cube(p, 2); },
                     "import_fits: A cube of 2 planes is neither an image nor a colour image (3 or 4 planes). Fatal "
                     "error.\n"},
        refusal_case{"cube_of_5_planes", "cube.fits", [](const std::string& p) { write_cube(p, 5); },
                     "import_fits: A cube of 5 planes is neither an image nor a colour image (3 or 4 planes). Fatal "
                     "error.\n"},
        refusal_case{"four_axes", "cube.fits", [](const std::string& p) { write_cube(p, 3, 4); }, not_2d},
        // An empty primary array and no image extension: nothing 2-dimensional.
        refusal_case{"table_only", "table.fits", write_table_only, not_2d},
        refusal_case{"no_columns", "empty.fits",
                     [](const std::string& p) { write_header_only(p, header_of_size("0", "5")); },
                     "import_fits: Image size {0,5} has no pixels. Fatal error.\n"},
        refusal_case{"pixel_count_too_large", "huge.fits",
                     [](const std::string& p) { write_header_only(p, header_of_size("100000", "100000")); },
                     "import_fits: Image size {100000,100000} is too large. Fatal error.\n"},
        refusal_case{"width_beyond_int", "wide.fits",
                     [](const std::string& p) { write_header_only(p, header_of_size("3000000000", "1")); },
                     "import_fits: Image size {3000000000,1} is too large. Fatal error.\n"},
        // A header that announces 3.2 GB of data in a file that has none is
        // refused before the pixels are allocated.
        refusal_case{"header_without_data", "nodata.fits",
                     [](const std::string& p) { write_header_only(p, header_of_size("40000", "40000")); },
                     "import_fits: Error reading data out of FITS image. Status 107 reported (tried to move past end of file). Fatal error.\n"},
        refusal_case{"data_cut_short", "cut.fits", write_cut_short,
                     "import_fits: Error reading data out of FITS image. Status 107 reported (tried to move past end of file). Fatal error.\n"}),
    [](const testing::TestParamInfo<refusal_case>& info) { return info.param.name; });

// A failure that shows a library status says in a second line which file it
// was and what the status means, in the library's words.
TEST_F(fits_import, a_failure_names_the_file_and_the_reason_in_words) {
    EXPECT_EQ(import_fits("missing.fits", reading), nullptr);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0], "import_fits: fits_open_image failure. Returned status 104 (could not open the named file). Fatal error.\n  (file " +
                                        file("missing.fits") + ": could not open the named file)\n");
}

// A broken optional key is not put right: its status surfaces at the read.
TEST_F(fits_import, a_broken_optional_key_fails_the_data_read) {
    write_fits_fixture(file("exptime.fits"), {2, 2, USHORT_IMG, {1, 2, 3, 4}, {{"EXPTIME", "not a number"}}});
    EXPECT_EQ(import_fits("exptime.fits", reading), nullptr);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_TRUE(errors.messages()[0].starts_with("import_fits: Error reading data out of FITS image. Status "));
    // Without the verbose report EXPTIME is not read, and the image loads.
    reading.verbose = false;
    EXPECT_TRUE(import_fits("exptime.fits", reading));
}

// ------------------------------------------------------ where the image lies

// Signed 16-bit written as such: CFITSIO converts no type while compressing.
void write_image_extension(fitsfile* f, int& status) {
    long axes[2] = {3, 2};
    short values[6] = {11, 12, 13, 21, 22, 23};
    fits_create_img(f, SHORT_IMG, 2, axes, &status);
    fits_write_img(f, TSHORT, 1, 6, values, &status);
}

struct layout_case {
    std::string name;
    std::function<void(fitsfile*, int&)> write;
};

class fits_layouts : public fits_import, public testing::WithParamInterface<layout_case> {};

TEST_P(fits_layouts, find_the_image) {
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_diskfile(&f, file("layout.fits").c_str(), &status);
    GetParam().write(f, status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);

    image_ptr image = import_fits("layout.fits", reading);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->pixels, (std::vector<std::int32_t>{11, 12, 13, 21, 22, 23}));
    EXPECT_EQ(image->at(0, 1), 21);
}

INSTANTIATE_TEST_SUITE_P(
    image, fits_layouts,
    testing::Values(layout_case{"primary_array", write_image_extension},
                    layout_case{"extension_after_an_empty_primary",
                                [](fitsfile* f, int& status) {
                                    fits_create_img(f, SHORT_IMG, 0, nullptr, &status);
                                    write_image_extension(f, status);
                                }},
                    layout_case{"extension_after_a_table",
                                [](fitsfile* f, int& status) {
                                    char name[] = "A", form[] = "1J";
                                    char* names[] = {name};
                                    char* forms[] = {form};
                                    fits_create_img(f, SHORT_IMG, 0, nullptr, &status);
                                    fits_create_tbl(f, BINARY_TBL, 1, 1, names, forms, nullptr, "T", &status);
                                    write_image_extension(f, status);
                                }},
                    // The image is held in a table whose own NAXIS1 and
                    // NAXIS2 are not the image's.
                    layout_case{"tile_compressed",
                                [](fitsfile* f, int& status) {
                                    fits_set_compression_type(f, RICE_1, &status);
                                    write_image_extension(f, status);
                                }}),
    [](const testing::TestParamInfo<layout_case>& info) { return info.param.name; });

// A tile-compressed floating-point image (stored losslessly) keeps its values
// too: they are unpacked by the same guarded read as the pixels.
TEST_F(fits_import, a_tile_compressed_float_image_keeps_its_values) {
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_diskfile(&f, file("float.fits").c_str(), &status);
    fits_set_compression_type(f, GZIP_1, &status);
    fits_set_quantize_level(f, 0.0f, &status);
    long axes[2] = {3, 2};
    float values[6] = {11.25f, 12.5f, NAN, 21.0625f, -4.5f, 65535.75f};
    fits_create_img(f, FLOAT_IMG, 2, axes, &status);
    fits_write_img(f, TFLOAT, 1, 6, values, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);

    image_ptr image = import_fits("float.fits", keeping_values());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, by_the_value_rule(image->file_values, false));
    EXPECT_TRUE(same_floats(image->file_values, {11.25, 12.5, NaN, 21.0625, -4.5, 65535.75}))
        << floats_text(image->file_values);
    image_ptr pixels_only = import_fits("float.fits", reading);
    ASSERT_TRUE(pixels_only);
    EXPECT_EQ(pixels_only->pixels, image->pixels);
    EXPECT_TRUE(pixels_only->file_values.empty());
}

// A tile-compressed image whose header announces a tile size of 0: CFITSIO
// would divide by it while visiting the unit and end the program, so the file
// is refused as one that cannot be opened, by the import and the peek alike.
struct tile_damage_case {
    std::string name;
    std::string keyword;
    std::string value;  // empty: the card is turned into a comment
    std::string other_keyword = "";
    std::string other_value = "";
};

class fits_tile_damage : public fits_import, public testing::WithParamInterface<tile_damage_case> {};

// The 3 x 2 image of write_image_extension, Rice-compressed.
void write_small_compressed_image(const std::string& path) {
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_set_compression_type(f, RICE_1, &status);
    write_image_extension(f, status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

// Puts value into the value field of the card keyword of the file's headers;
// an empty value turns the card into a comment. A keyword that begins with
// "+" adds a second card of that keyword before END instead.
void overwrite_card_value(const std::string& path, std::string keyword, const std::string& value) {
    const bool second_card = keyword.starts_with("+");
    if (second_card) keyword.erase(0, 1);
    std::string bytes = read_text_file(path);
    std::string card_start = keyword;
    card_start.resize(8, ' ');
    card_start += "= ";
    std::size_t card = 0;
    while (card < bytes.size() && bytes.compare(card, card_start.size(), card_start) != 0) card += 80;
    ASSERT_LT(card, bytes.size()) << keyword;
    if (value.empty()) {
        bytes.replace(card, 8, "COMMENT ");
        write_text_file(path, bytes);
        return;
    }
    // A value longer than the usual right-aligned field fills the card.
    char field[71];
    std::snprintf(field, sizeof field, value.size() > 20 ? "%-70s" : "%20s", value.c_str());
    if (second_card) {
        std::string copy = bytes.substr(card, 80);
        copy.replace(10, std::strlen(field), field);
        std::size_t end = card;
        while (bytes.compare(end, 8, "END     ") != 0) end += 80;
        ASSERT_EQ(bytes.compare(end + 80, 80, std::string(80, ' ')), 0) << "no room for one more card";
        bytes.erase(end + 80, 80);
        bytes.insert(end, copy);
    } else {
        bytes.replace(card + 10, std::strlen(field), field);
    }
    write_text_file(path, bytes);
}

TEST_P(fits_tile_damage, is_refused_without_a_crash) {
    ASSERT_NO_FATAL_FAILURE(write_small_compressed_image(file("tiles.fits")));
    overwrite_card_value(file("tiles.fits"), GetParam().keyword, GetParam().value);
    if (!GetParam().other_keyword.empty()) {
        overwrite_card_value(file("tiles.fits"), GetParam().other_keyword, GetParam().other_value);
    }

    EXPECT_EQ(import_fits("tiles.fits", reading), nullptr);
    EXPECT_EQ(without_reason_lines(errors.messages()),
              std::vector<std::string>{"import_fits: fits_open_image failure. Returned status 414 (error uncompressing image). Fatal error.\n"});
    EXPECT_EQ(fits_object_peek("tiles.fits", reading, nullptr, nullptr), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(image, fits_tile_damage,
                         testing::Values(tile_damage_case{"no_tile_rows", "ZTILE2", "0"},
                                         tile_damage_case{"no_tile_columns", "ZTILE1", "0"},
                                         // CFITSIO may read either card of a repeated keyword.
                                         tile_damage_case{"second_card_without_tile_columns", "+ZTILE1", "0"},
                                         // Without ZTILE1 a tile is one row of ZNAXIS1 pixels.
                                         tile_damage_case{"no_default_tile_columns", "ZTILE1", "", "ZNAXIS1", "0"},
                                         // CFITSIO's integer conversion overflows its message
                                         // buffer on a compression value it cannot read that is
                                         // longer than 28 characters, quoted or not.
                                         tile_damage_case{"text_as_pixel_type", "ZBITPIX", "'" + std::string(30, 'x') + "'"},
                                         tile_damage_case{"long_word_as_pixel_type", "ZBITPIX", std::string(29, 'x')}),
                         [](const testing::TestParamInfo<tile_damage_case>& info) { return info.param.name; });

// CFITSIO takes "END" followed by text for the end of a header, which the
// header check does not; the damaged tile size behind it is still caught,
// by the trial visit in a child process.
TEST_F(fits_import, damage_the_header_check_misses_is_caught_by_the_trial_visit) {
    ASSERT_NO_FATAL_FAILURE(write_small_compressed_image(file("tiles.fits")));
    overwrite_card_value(file("tiles.fits"), "ZTILE1", "0");
    std::string bytes = read_text_file(file("tiles.fits"));
    const std::size_t end_card = bytes.find("END     ");
    ASSERT_LT(end_card, 2880u);
    bytes.replace(end_card, 5, "END .");
    write_text_file(file("tiles.fits"), bytes);

    EXPECT_EQ(import_fits("tiles.fits", reading), nullptr);
    EXPECT_EQ(without_reason_lines(errors.messages()),
              std::vector<std::string>{"import_fits: fits_open_image failure. Returned status 414 (error uncompressing image). Fatal error.\n"});
    EXPECT_EQ(fits_object_peek("tiles.fits", reading, nullptr, nullptr), std::nullopt);
}

// CFITSIO's Rice decoder writes past its buffer when the bytes-per-pixel
// parameter does not match the image (or is nonsense): the image is unpacked
// in a child process, so the import fails with a read error (the status
// CFITSIO reported, or 414 when it crashed) and the program goes on.
TEST_F(fits_import, damaged_compression_parameters_fail_the_read_only) {
    const auto write_compressed = [&](const std::string& name) {
        fitsfile* f = nullptr;
        int status = 0;
        long axes[2] = {64, 48};
        std::vector<short> values(64 * 48);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<short>(100 + (i * 37) % 900);
        std::filesystem::remove(file(name));
        fits_create_diskfile(&f, file(name).c_str(), &status);
        fits_set_compression_type(f, RICE_1, &status);
        fits_create_img(f, SHORT_IMG, 2, axes, &status);
        fits_write_img(f, TSHORT, 1, values.size(), values.data(), &status);
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
    };
    write_compressed("good.fits");
    for (const std::string bytes_per_pixel : {"4", "8", "0", "-1", "100000", "'two'"}) {
        SCOPED_TRACE(bytes_per_pixel);
        write_compressed("damaged.fits");
        ASSERT_NE(read_text_file(file("damaged.fits")).find("'BYTEPIX '"), std::string::npos);
        overwrite_card_value(file("damaged.fits"), "ZVAL2", bytes_per_pixel);
        errors.clear();
        EXPECT_EQ(import_fits("damaged.fits", reading), nullptr);
        ASSERT_EQ(errors.messages().size(), 1u);
        EXPECT_TRUE(errors.messages()[0].starts_with("import_fits: Error reading data out of FITS image. Status "))
            << errors.messages()[0];

        image_ptr good = import_fits("good.fits", reading);
        ASSERT_TRUE(good);
        EXPECT_EQ(good->at(5, 0), 100 + (5 * 37) % 900);
        EXPECT_EQ(good->at(63, 47), 100 + ((47 * 64 + 63) * 37) % 900);
    }
}

// CFITSIO copies a table's column names into a 70-byte field while it visits
// the units in search of the image, and an unquoted name of 70 characters
// overflows it; the longest quoted name is read as usual.
TEST_F(fits_import, table_column_names_before_the_image) {
    struct column_name_case {
        std::string value;
        bool refused;
    };
    for (const column_name_case& c : {column_name_case{std::string(70, 'x'), true},
                                      column_name_case{"'" + std::string(68, 'x') + "'", false}}) {
        SCOPED_TRACE(c.value);
        fitsfile* f = nullptr;
        int status = 0;
        fits_create_diskfile(&f, file("table.fits").c_str(), &status);
        fits_create_img(f, SHORT_IMG, 0, nullptr, &status);
        char name[] = "NAME";
        char format[] = "J";
        char* names[] = {name};
        char* formats[] = {format};
        fits_create_tbl(f, BINARY_TBL, 2, 1, names, formats, nullptr, nullptr, &status);
        write_image_extension(f, status);
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
        overwrite_card_value(file("table.fits"), "TTYPE1", c.value);
        errors.clear();

        image_ptr read = import_fits("table.fits", reading);
        if (c.refused) {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(without_reason_lines(errors.messages()),
                      std::vector<std::string>{"import_fits: fits_open_image failure. Returned status 414 (error uncompressing image). Fatal error.\n"});
        } else {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->width, 3);
            EXPECT_EQ(read->pixels, (std::vector<std::int32_t>{11, 12, 13, 21, 22, 23}));
            EXPECT_TRUE(errors.messages().empty());
        }
        std::filesystem::remove(file("table.fits"));
    }
}

// A file name is only ever that file: no copy, no extension, no filter.
TEST_F(fits_import, file_names_are_taken_literally) {
    write_fits_fixture(file("a.fits"), {5, 5, USHORT_IMG, std::vector<double>(25, 7.0), {}});
    write_fits_fixture(file("a.fits(b.fits)"), {3, 2, USHORT_IMG, {1, 2, 3, 4, 5, 6}, {}});
    write_fits_fixture(file("x[1].fits"), {2, 1, USHORT_IMG, {8, 9}, {}});

    image_ptr copied = import_fits("a.fits(b.fits)", reading);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->width, 3);
    EXPECT_FALSE(std::filesystem::exists(file("b.fits")));

    image_ptr bracketed = import_fits("x[1].fits", reading);
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(bracketed->pixels, (std::vector<std::int32_t>{8, 9}));
    EXPECT_TRUE(errors.messages().empty());
}

// ------------------------------------------------------------ JPEG by name

class fits_jpeg_endings : public fits_import, public testing::WithParamInterface<std::string> {};

TEST_P(fits_jpeg_endings, go_to_the_jpeg_reader) {
    write_jpeg_fixture(file(GetParam()), {8, 8, 1, std::vector<unsigned char>(64, 100)});
    image_ptr image = import_fits(GetParam().c_str(), reading);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, std::vector<std::int32_t>(64, 100));
    EXPECT_STREQ(image->object_name, "[undefined]");
    EXPECT_EQ(image->date_code, -1);
    EXPECT_EQ(image->time_code, -1);
}

INSTANTIATE_TEST_SUITE_P(image, fits_jpeg_endings, testing::Values("a.jpg", "a.JPG", "a.jpeg", "a.JPEG"));

// ------------------------------------------------------------------ reports

TEST_F(fits_import, verbose_report_lists_the_header_and_the_levels) {
    std::vector<double> values;
    for (int v = 1; v <= 100; ++v) values.push_back(v);
    write_fits_fixture(file("report.fits"),
                       {10, 10, USHORT_IMG, values, {{"ORIGIN", "Obs"}, {"OBJECT", "NGC 1234"},
                                                     {"DATE-OBS", "2005-11-01T23:14:15"}}});
    set_number_keys(file("report.fits"), {{"EXPTIME", 30.5}});

    reading.verbose = true;
    ASSERT_TRUE(import_fits("report.fits", reading));
    EXPECT_EQ(read_text_file("tarvelox.log"),
              "\nOpening file: " + file("report.fits") +
                  "\n"
                  " 16 bits per pixel,  2 dimensional image.\n"
                  "Image size: {  10,  10}\n"
                  "ORIGIN  =\"Obs\"\n"
                  "OBSERVER=\"[undefined]\"\n"
                  "EXPTIME =30.500000\n"
                  "OBJECT  =\"NGC 1234\"\n"
                  "DATE-OBS=\"2005-11-01T23:14:15\"\n"
                  "Minimum:   1; Maximum: 100; Lower-Decile:   6; Mean-Excess: 44.500000; Upper-Decile:  95\n");

    log_close_for_tests();
    std::filesystem::remove("tarvelox.log");
    reading.verbose = false;
    ASSERT_TRUE(import_fits("report.fits", reading));
    EXPECT_EQ(read_text_file("tarvelox.log"), "");
}

// The folder, the name and 2 must fit in 1024 characters, for the import and
// for the header peek alike.
TEST_F(fits_import, names_that_make_the_path_too_long_are_refused) {
    // A real folder whose path, with its final "/", is 1000 characters long.
    std::string deep = folder.slash();
    while (deep.size() < 1000) {
        std::size_t room = 1000 - deep.size();
        std::size_t length = std::min<std::size_t>(200, room - 1);
        if (room - (length + 1) == 1) --length;  // never leave room for an empty component only
        deep += std::string(length, 'd') + "/";
    }
    ASSERT_EQ(deep.size(), 1000u);
    std::filesystem::create_directories(deep);
    reading.fits_path = deep;
    const std::string fits22 = std::string(17, 'n') + ".fits";
    const std::string fits23 = std::string(18, 'n') + ".fits";
    for (const std::string& name : {fits22, fits23}) {
        write_fits_fixture(deep + name, {2, 1, USHORT_IMG, {5, 6}, {{"OBJECT", "IC 342"}}});
    }
    reading.warnings = true;
    reading.verbose = false;

    image_ptr accepted = import_fits(fits22.c_str(), reading);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->pixels, (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(fits_object_peek(fits22.c_str(), reading, nullptr, nullptr), std::optional<std::string>("IC342"));
    EXPECT_EQ(read_text_file("tarvelox.log"), "");

    EXPECT_EQ(import_fits(fits23.c_str(), reading), nullptr);
    EXPECT_EQ(fits_object_peek(fits23.c_str(), reading, nullptr, nullptr), std::nullopt);
    const std::string warning = "*** WARNING: Filename " + deep + fits23 + " exceeds maximum length ***\n";
    EXPECT_EQ(read_text_file("tarvelox.log"), warning + warning);
    EXPECT_TRUE(errors.messages().empty());  // a warning in the log, not a dialog

    log_close_for_tests();
    std::filesystem::remove("tarvelox.log");
    reading.warnings = false;
    EXPECT_EQ(import_fits(fits23.c_str(), reading), nullptr);
    EXPECT_EQ(read_text_file("tarvelox.log"), "");
}

}  // namespace
