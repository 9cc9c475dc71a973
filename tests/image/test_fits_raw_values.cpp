// SPDX-License-Identifier: GPL-3.0-or-later
// The direct read of plain float, double and 32-bit images against CFITSIO's
// own reading of the same file as floats: bit for bit, across the blocks of
// the read, and through the import's value rule to the same pixels and file
// values. Forms the direct read must not take (scaled, with a BLANK value,
// gzip-compressed, tile-compressed) are left to CFITSIO.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/fits_raw_values.h"
#include "image/image_record.h"
#include "image/import.h"
#include "image/value_mapping.h"
#include "platform/parallel_blocks.h"
#include "support/fits_fixture.h"
#include "support/real_observations.h"
#include "support/temp_folder.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// CFITSIO's reading of the file's image (every plane) as floats, NaN where
// undefined.
std::vector<float> cfitsio_floats(const std::string& path) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_image(&file, path.c_str(), READONLY, &status);
    int dimensions = 0;
    LONGLONG axes[3] = {1, 1, 1};
    fits_get_img_dim(file, &dimensions, &status);
    fits_get_img_sizell(file, dimensions, axes, &status);
    std::vector<float> values(static_cast<std::size_t>(axes[0] * axes[1] * axes[2]));
    long first[3] = {1, 1, 1};
    float undefined = std::numeric_limits<float>::quiet_NaN();
    int any_undefined = 0;
    fits_read_pix(file, TFLOAT, first, static_cast<LONGLONG>(values.size()), &undefined, values.data(),
                  &any_undefined, &status);
    fits_close_file(file, &status);
    if (status == NUM_OVERFLOW) status = 0;  // a double beyond float's range: infinite
    EXPECT_EQ(status, 0) << path;
    return values;
}

bool same_bits(std::span<const float> a, std::span<const float> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The index of the first value whose bits differ, for the failure message.
std::size_t first_difference(std::span<const float> a, std::span<const float> b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    }
    return std::min(a.size(), b.size());
}

// What the direct read makes of the file: nothing when it declines it.
std::optional<std::vector<float>> direct_read(const std::string& path, std::size_t count) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_image(&file, path.c_str(), READONLY, &status);
    int bitpix = 0;
    fits_get_img_type(file, &bitpix, &status);
    const bool compressed = fits_is_compressed_image(file, &status);
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    raw_value_layout layout;
    std::optional<std::vector<float>> values;
    if (status == 0 && descriptor >= 0 &&
        plain_raw_values(file, descriptor, compressed, bitpix, static_cast<std::int64_t>(count), layout)) {
        values.emplace(count, -1.0f);
        if (!read_raw_values(descriptor, layout, *values)) values.reset();
    }
    if (descriptor >= 0) close(descriptor);
    fits_close_file(file, &status);
    return values;
}

// A field of values spread over the form's range, with the values whose
// reading has rules of its own at places that fall on and next to the
// edges of the read's blocks (16384 floats, 8192 doubles).
std::vector<double> field(std::size_t count, double low, double high, bool whole, const std::vector<double>& special) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> spread(low, high);
    std::vector<double> values(count);
    for (double& v : values) v = whole ? std::round(spread(random)) : spread(random);
    const std::size_t places[] = {0, 1, 8191, 8192, 8193, 16383, 16384, 16385, 24575, 24576, 32767, 32768};
    for (std::size_t i = 0; i < special.size(); ++i) {
        const std::size_t at = i < std::size(places) ? places[i] : count - 1 - (i - std::size(places)) * 3;
        values[at % count] = special[i];
    }
    return values;
}

struct raw_form {
    std::string name;
    int bitpix;  // as write_fits_fixture takes it: ULONG_IMG is 32-bit with BZERO 2147483648
    double low, high;
    std::vector<double> special;
    std::vector<std::pair<std::string, double>> keys;  // added after writing
    bool gzip;
    bool direct;  // the direct read takes it
};

void PrintTo(const raw_form& form, std::ostream* out) { *out << form.name; }

class fits_raw_values : public testing::TestWithParam<raw_form> {
protected:
    void SetUp() override { config_reset(); }
    void TearDown() override {
        set_thread_count(1);
        config_reset();
    }
    temp_folder folder;
};

TEST_P(fits_raw_values, read_as_cfitsio_reads_them) {
    const raw_form& form = GetParam();
    const int width = 1237, height = 29;  // not a whole number of blocks
    const std::vector<double> values =
        field(static_cast<std::size_t>(width) * height, form.low, form.high, form.bitpix > 0, form.special);
    const std::string plain = folder.slash() + "plain.fits";
    write_fits_fixture(plain, {width, height, form.bitpix, values, {}});
    if (!form.keys.empty()) {
        fitsfile* file = nullptr;
        int status = 0;
        fits_open_diskfile(&file, plain.c_str(), READWRITE, &status);
        for (const auto& [key, number] : form.keys) {
            long whole = static_cast<long>(number);
            double v = number;
            if (key == "BLANK") fits_update_key(file, TLONG, key.c_str(), &whole, nullptr, &status);
            else fits_update_key(file, TDOUBLE, key.c_str(), &v, nullptr, &status);
        }
        fits_close_file(file, &status);
        ASSERT_EQ(status, 0);
    }
    std::string name = "plain.fits";
    if (form.gzip) {
        name = "packed.fits.gz";
        fitsfile* from = nullptr;
        fitsfile* to = nullptr;
        int status = 0;
        fits_open_diskfile(&from, plain.c_str(), READONLY, &status);
        fits_create_file(&to, (folder.slash() + name).c_str(), &status);
        fits_copy_file(from, to, 1, 1, 1, &status);
        fits_close_file(to, &status);
        fits_close_file(from, &status);
        ASSERT_EQ(status, 0);
    }
    const std::string path = folder.slash() + name;
    const std::vector<float> expected = cfitsio_floats(path);
    ASSERT_EQ(expected.size(), values.size());

    const std::optional<std::vector<float>> direct = direct_read(path, expected.size());
    ASSERT_EQ(direct.has_value(), form.direct);
    if (direct) {
        EXPECT_TRUE(same_bits(*direct, expected)) << "first difference at " << first_difference(*direct, expected);
    }

    // Through the import, on one thread and on several: the value rule's
    // pixels of CFITSIO's floats, and those floats kept as they are.
    const value_mapping mapping = value_mapping_of(expected, form.bitpix > 0);
    std::vector<std::int32_t> pixels(expected.size());
    map_values(mapping, expected, pixels);
    import_settings reading;
    reading.fits_path = folder.slash();
    reading.verbose = false;
    reading.keep_file_values = true;
    image_record counted;
    counted.width = width;
    counted.height = height;
    counted.pixels = pixels;
    image_statistics(counted);
    for (const int threads : {1, 6}) {
        set_thread_count(threads);
        image_ptr image = import_fits(name.c_str(), reading);
        ASSERT_TRUE(image) << threads << " threads";
        EXPECT_EQ(image->pixels, pixels) << threads << " threads";
        if (mapping.rule != value_rule::as_they_are || form.bitpix < 0) {
            EXPECT_TRUE(same_bits(image->file_values, expected))
                << threads << " threads, first difference at " << first_difference(image->file_values, expected);
        }
        // Not kept, a plain file's values are read into the pixels' places
        // and mapped there: the same pixels and statistics.
        import_settings pixels_only = reading;
        pixels_only.keep_file_values = false;
        image_ptr alone = import_fits(name.c_str(), pixels_only);
        ASSERT_TRUE(alone) << threads << " threads";
        EXPECT_EQ(alone->pixels, pixels) << threads << " threads";
        EXPECT_TRUE(alone->file_values.empty()) << threads << " threads";
        EXPECT_EQ(alone->lower_decile, counted.lower_decile) << threads << " threads";
        EXPECT_EQ(alone->upper_decile, counted.upper_decile) << threads << " threads";
        EXPECT_EQ(alone->mean_excess, counted.mean_excess) << threads << " threads";
        EXPECT_EQ(alone->sky_level, counted.sky_level) << threads << " threads";
    }
}

const double FLOAT_MIN = std::numeric_limits<float>::min();
const double FLOAT_MAX = std::numeric_limits<float>::max();
const double DOUBLE_MIN = std::numeric_limits<double>::min();

INSTANTIATE_TEST_SUITE_P(
    image, fits_raw_values,
    testing::Values(
        // Sky in physical units about zero: negative values, not numbers,
        // infinities, zeros of both signs, values too small for a normal
        // float (read as 0), the smallest and largest normal floats.
        raw_form{"floats",
                 FLOAT_IMG,
                 -40.0,
                 900.0,
                 {NaN, -INF, INF, -0.0, 0.0, FLOAT_MIN / 4, -FLOAT_MIN / 8, FLOAT_MIN, -FLOAT_MIN, FLOAT_MAX,
                  -FLOAT_MAX, 1e-30, NaN, -3.5, 65535.5},
                 {},
                 false,
                 true},
        // A stack normalised to 0..1: the unit range's rule.
        raw_form{"floats_within_0_and_1", FLOAT_IMG, 0.0, 1.0, {NaN, 0.0, 1.0, 1.0 / 65535, 0.5 / 65535}, {},
                 false, true},
        // Doubles: rounded to float, beyond its range infinite, too small
        // for a normal double 0, too small for a float but normal as a
        // double rounded like any other.
        raw_form{"doubles",
                 DOUBLE_IMG,
                 -2000.0,
                 3.0e6,
                 {NaN, INF, -INF, 1e300, -1e300, DOUBLE_MIN / 16, -0.0, 1e-300, FLOAT_MIN / 4, 0.1, 2.0 / 3,
                  FLOAT_MAX * 2, -7.25},
                 {},
                 false,
                 true},
        raw_form{"signed_32_bit_sums", LONG_IMG, -2147483648.0, 2147483647.0,
                 {-2147483648.0, 2147483647.0, 0, 1, 16777217, -16777217, 65536}, {}, false, true},
        raw_form{"unsigned_32_bit_sums", ULONG_IMG, 0.0, 4294967295.0,
                 {0, 4294967295.0, 2147483648.0, 2147483647.0, 1, 16777217, 65536}, {}, false, true},
        // Left to CFITSIO.
        raw_form{"scaled_floats", FLOAT_IMG, -40.0, 900.0, {NaN}, {{"BSCALE", 2.0}, {"BZERO", 5.0}}, false, false},
        raw_form{"offset_floats", FLOAT_IMG, -40.0, 900.0, {NaN}, {{"BZERO", 0.5}}, false, false},
        raw_form{"32_bit_with_a_blank_value", LONG_IMG, -100000.0, 100000.0, {7, 7}, {{"BLANK", 7.0}}, false,
                 false},
        raw_form{"scaled_32_bit", LONG_IMG, -100000.0, 100000.0, {}, {{"BSCALE", 3.0}}, false, false},
        raw_form{"gzip_floats", FLOAT_IMG, -40.0, 900.0, {NaN, -3.5}, {}, true, false}),
    [](const testing::TestParamInfo<raw_form>& info) { return info.param.name; });

// The real float frames are read directly, the compressed one by CFITSIO;
// each gives the value rule's pixels of CFITSIO's floats, and those floats.
TEST(fits_raw_values_real, frames_read_as_cfitsio_reads_them) {
    const std::filesystem::path folder = real_observations_folder();
    if (folder.empty()) GTEST_SKIP() << "no real observations (../shared/data/real) next to the project";
    config_reset();
    const std::filesystem::path frames = folder / "pds110-lco-ogg";
    import_settings reading;
    reading.fits_path = frames.string() + "/";
    reading.verbose = false;
    reading.keep_file_values = true;
    for (const char* name : {"ogg0m404-kb82-20170815-1159-e91.sci.fits", "ogg0m404-kb82-20170816-0339-e91.sci.fits",
                             "ogg0m404-kb82-20170815-1160-e91.fits.fz"}) {
        const std::string path = (frames / name).string();
        const std::vector<float> expected = cfitsio_floats(path);
        ASSERT_EQ(expected.size(), 1523u * 1020u) << name;
        const std::optional<std::vector<float>> direct = direct_read(path, expected.size());
        EXPECT_EQ(direct.has_value(), !std::string(name).ends_with(".fz")) << name;
        if (direct) {
            EXPECT_TRUE(same_bits(*direct, expected)) << name;
        }

        const value_mapping mapping = value_mapping_of(expected, false);
        EXPECT_EQ(mapping.rule, value_rule::robust_range) << name;
        std::vector<std::int32_t> pixels(expected.size());
        map_values(mapping, expected, pixels);
        image_ptr image = import_fits(name, reading);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->pixels, pixels) << name;
        EXPECT_TRUE(same_bits(image->file_values, expected)) << name;
    }
    config_reset();
}

}  // namespace
