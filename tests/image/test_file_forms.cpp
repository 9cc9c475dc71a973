// SPDX-License-Identifier: GPL-3.0-or-later
// One generated pair written in each form that cameras and stacking programs
// give (16-bit, floats within 0..1, floats in physical units, 32-bit sums, a
// colour cube, a colour camera's Bayer mosaic; as FITS, TIFF and a camera's
// raw DNG): read and aligned, every form gives the orientation of the 16-bit
// FITS pair, and the file values keep the file's units.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "image/display_transform.h"
#include "image/import.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "support/temp_folder.h"
#include "support/tiff_fixture.h"

namespace {

// Writes planes of width x height values (row by row, plane after plane) with
// the given keys; one plane is a 2-dimensional image.
void write_planes(const std::string& path, int bitpix, int width, int height, const std::vector<double>& values,
                  const std::vector<std::pair<std::string, std::string>>& keys = {}) {
    fitsfile* f = nullptr;
    int status = 0;
    const long planes = static_cast<long>(values.size() / (static_cast<std::size_t>(width) * height));
    long axes[3] = {width, height, planes};
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, bitpix, planes == 1 ? 2 : 3, axes, &status);
    for (const auto& [key, value] : keys) {
        fits_update_key(f, TSTRING, key.c_str(), const_cast<char*>(value.c_str()), nullptr, &status);
    }
    std::vector<double> copy = values;
    fits_write_img(f, TDOUBLE, 1, static_cast<LONGLONG>(copy.size()), copy.data(), &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0) << path;
}

// A form: how a generated image (ADU, 0 to 65535) is written, and how a
// value in the file relates to the image's ADU (for the readout).
struct file_form {
    std::string name;
    std::function<void(const star_field_image&, const std::string&)> write;
    std::function<double(double)> file_value_of;  // of an ADU value of a grey pixel; null: not compared
    std::string extension = ".fits";
    bool values_kept = true;    // false: the pixels are the file's values, none are kept beside them
    bool same_pixels = false;   // the pixels are those of the 16-bit FITS file, bit for bit
    double tolerance = 0.1;     // px, at the worst corner
    // Grey levels of the Auto stretch that 99% of the pixels lie within of
    // the 16-bit form's; -1: not compared (a mosaic's luminance is smoother
    // than the grey frame it was made from, so its noise draws otherwise).
    int grey_levels_p99 = 1;
};

// A TIFF of the image's values in the given form, with each of channels
// (1 grey, 3 RGB) the values times its weight.
void write_tiff(const std::string& path, const star_field_image& image, int bits, int format,
                const std::vector<double>& weights, double scale, bool round) {
    tiff_fixture f;
    f.width = image.width;
    f.height = image.height;
    f.bits = bits;
    f.format = format;
    f.channels = static_cast<int>(weights.size());
    f.rows_per_strip = 16;
    for (const double weight : weights) {
        for (const float adu : image.pixels) {
            const double value = std::min(adu * weight * scale, bits == 8 ? 255.0 : 65535.0 * scale);
            f.values.push_back(round ? std::round(value) : value);
        }
    }
    write_tiff_fixture(path, f);
}

std::vector<double> scaled(const star_field_image& image, double scale, double offset, bool round = false) {
    std::vector<double> values(image.pixels.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = image.pixels[i] * scale + offset;
        if (round) values[i] = std::round(values[i]);
    }
    return values;
}

// The mosaic's sensitivities of red, green, green and blue (RGGB).
constexpr double MOSAIC[4] = {0.95, 1.0, 1.0, 0.4};

const std::vector<file_form> FORMS = {
        {"float_0_to_1",
         [](const star_field_image& im, const std::string& p) {
             write_planes(p, FLOAT_IMG, im.width, im.height, scaled(im, 1.0 / 65535, 0.0));
         },
         [](double adu) { return adu / 65535; }},
        {"float_physical_units",
         [](const star_field_image& im, const std::string& p) {
             write_planes(p, FLOAT_IMG, im.width, im.height, scaled(im, 2.5e-4, 3.0));
         },
         [](double adu) { return adu * 2.5e-4 + 3.0; }},
        {"double_sky_subtracted",
         [](const star_field_image& im, const std::string& p) {
             write_planes(p, DOUBLE_IMG, im.width, im.height, scaled(im, 0.02, -20.0));
         },
         [](double adu) { return adu * 0.02 - 20.0; }},
        {"int32_sums",
         [](const star_field_image& im, const std::string& p) {
             write_planes(p, LONG_IMG, im.width, im.height, scaled(im, 40.0, 0.0, true));
         },
         [](double adu) { return std::round(adu * 40.0); }},
        {"colour_cube_3_planes",
         [](const star_field_image& im, const std::string& p) {
             std::vector<double> planes;
             for (const double weight : {0.9, 1.0, 0.5}) {
                 const std::vector<double> plane = scaled(im, weight, 0.0, true);
                 planes.insert(planes.end(), plane.begin(), plane.end());
             }
             write_planes(p, USHORT_IMG, im.width, im.height, planes);
         },
         nullptr},
        {"colour_cube_4_planes_float",
         [](const star_field_image& im, const std::string& p) {
             std::vector<double> planes;
             for (const double weight : {0.9, 1.0, 0.5}) {
                 const std::vector<double> plane = scaled(im, weight / 65535, 0.0);
                 planes.insert(planes.end(), plane.begin(), plane.end());
             }
             planes.resize(planes.size() + im.pixels.size(), 1.0);  // alpha
             write_planes(p, FLOAT_IMG, im.width, im.height, planes);
         },
         nullptr},
        {"bayer_mosaic",
         [](const star_field_image& im, const std::string& p) {
             std::vector<double> values(im.pixels.size());
             for (int y = 0; y < im.height; ++y) {
                 for (int x = 0; x < im.width; ++x) {
                     const std::size_t i = static_cast<std::size_t>(y) * im.width + x;
                     values[i] = std::round(im.pixels[i] * MOSAIC[2 * (y % 2) + x % 2]);
                 }
             }
             write_planes(p, USHORT_IMG, im.width, im.height, values, {{"BAYERPAT", "RGGB"}});
         },
         nullptr, ".fits", true, false, 0.1, -1},
        {"tiff_16_bit",
         [](const star_field_image& im, const std::string& p) { write_tiff(p, im, 16, 1, {1.0}, 1.0, true); },
         nullptr, ".tif", false, true, 0.0},
        // As an 8-bit camera writes it: the sky's noise a few levels wide, the
        // brighter stars saturated.
        {"tiff_8_bit",
         [](const star_field_image& im, const std::string& p) { write_tiff(p, im, 8, 1, {1.0}, 1.0 / 16, true); },
         nullptr, ".TIFF", false, false, 0.05, 10},
        {"tiff_float_0_to_1",
         [](const star_field_image& im, const std::string& p) { write_tiff(p, im, 32, 3, {1.0}, 1.0 / 65535, false); },
         [](double adu) { return adu / 65535; }, ".tiff", true, false, 0.05},
        {"tiff_rgb_16_bit",
         [](const star_field_image& im, const std::string& p) { write_tiff(p, im, 16, 1, {0.9, 1.0, 0.5}, 1.0, true); },
         nullptr, ".tif", true, false, 0.05},
        {"dng_bayer_mosaic",
         [](const star_field_image& im, const std::string& p) {
             std::vector<std::uint16_t> values(im.pixels.size());
             for (int y = 0; y < im.height; ++y) {
                 for (int x = 0; x < im.width; ++x) {
                     const std::size_t i = static_cast<std::size_t>(y) * im.width + x;
                     values[i] = static_cast<std::uint16_t>(std::round(im.pixels[i] * MOSAIC[2 * (y % 2) + x % 2]));
                 }
             }
             write_dng_fixture(p, im.width, im.height, values);
         },
         nullptr, ".dng", true, false, 0.05, -1},
};

// Where the orientation puts the subject's pixel (x, y) on the template.
void on_template(const orientation& o, double x, double y, double& tx, double& ty) {
    tx = x * std::cos(o.rotation) + y * std::sin(o.rotation) - o.x_offset;
    ty = -x * std::sin(o.rotation) + y * std::cos(o.rotation) - o.y_offset;
}

// The largest distance between where two orientations put a corner.
double worst_corner_difference(const orientation& a, const orientation& b, int width, int height) {
    double worst = 0.0;
    for (const double x : {0.0, width - 1.0}) {
        for (const double y : {0.0, height - 1.0}) {
            double ax, ay, bx, by;
            on_template(a, x, y, ax, ay);
            on_template(b, x, y, bx, by);
            worst = std::max(worst, std::hypot(ax - bx, ay - by));
        }
    }
    return worst;
}

void PrintTo(const file_form& form, std::ostream* out) { *out << form.name; }

class file_forms : public testing::TestWithParam<file_form> {
protected:
    static void SetUpTestSuite() {
        field.width = 768;
        field.height = 640;
        field.seed = 23;
        field.star_count = 300;
        star_field_set_orientation(subject, star_field_about_centre(field.width, field.height, 0.03, 11.4, -7.7));
        int status = 0;
        template_field = star_field_make_template(field, status).release();
        subject_field = star_field_make_subject(field, subject, status).release();
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() {
        delete template_field;
        delete subject_field;
    }

    image_ptr read(const std::string& name, bool keep_values = false) {
        import_settings reading{folder.slash(), false, false, keep_values};
        return import_fits(name.c_str(), reading);
    }

    // The orientation of the pair in these files.
    orientation aligned(const std::string& template_name, const std::string& subject_name) {
        image_ptr t = read(template_name);
        image_ptr s = read(subject_name);
        EXPECT_TRUE(t && s);
        if (!t || !s) return {};
        alignment_settings settings;
        settings.verbose = false;
        settings.warnings = false;
        const alignment_outcome outcome = align_images(*t, *s, settings);
        EXPECT_EQ(outcome.status, 0) << template_name;
        return outcome.fit;
    }

    static inline star_field_params field;
    static inline star_field_subject_params subject;
    static inline star_field_image* template_field = nullptr;
    static inline star_field_image* subject_field = nullptr;
    temp_folder folder;
    working_folder here{folder.path()};
};

TEST_P(file_forms, align_as_their_16_bit_form_and_read_in_the_file_units) {
    const file_form& form = GetParam();
    int status = 0;
    star_field_write_fits(*template_field, (folder.slash() + "t16.fits").c_str(), 16, status);
    star_field_write_fits(*subject_field, (folder.slash() + "s16.fits").c_str(), 16, status);
    ASSERT_EQ(status, 0);
    const orientation grey = aligned("t16.fits", "s16.fits");

    const std::string t = "t" + form.extension;
    const std::string s = "s" + form.extension;
    form.write(*template_field, folder.slash() + t);
    form.write(*subject_field, folder.slash() + s);
    const orientation o = aligned(t, s);
    const double difference = worst_corner_difference(o, grey, field.width, field.height);
    EXPECT_LE(difference, form.tolerance);
    RecordProperty("worst_corner_difference_px", std::to_string(difference));

    // The readout's values are the file's own.
    image_ptr kept = read(s, true);
    ASSERT_TRUE(kept);

    // Its blink looks as the 16-bit form's: the Auto stretch draws each
    // pixel at the grey the 16-bit file's pixel gets.
    {
        image_ptr twin = read("s16.fits");
        ASSERT_TRUE(twin);
        transform_ptr form_grey = transform_init(*kept, 1.0, TRANSFORM_AUTO);
        transform_ptr twin_grey = transform_init(*twin, 1.0, TRANSFORM_AUTO);
        std::vector<int> apart;
        for (std::size_t i = 0; i < kept->pixels.size(); i += 7)
            apart.push_back(std::abs(transform_do(*form_grey, kept->pixels[i]) - transform_do(*twin_grey, twin->pixels[i])));
        std::sort(apart.begin(), apart.end());
        const int median = apart[apart.size() / 2], p99 = apart[apart.size() * 99 / 100];
        RecordProperty("grey_levels_apart_median", std::to_string(median));
        RecordProperty("grey_levels_apart_p99", std::to_string(p99));
        if (form.grey_levels_p99 >= 0) {
            EXPECT_LE(p99, form.grey_levels_p99);
        }
    }
    if (form.same_pixels) {
        EXPECT_EQ(kept->pixels, read("s16.fits")->pixels);
    }
    ASSERT_EQ(kept->file_values.size(), form.values_kept ? kept->pixels.size() : 0);
    if (form.file_value_of) {
        for (const std::size_t i : {std::size_t(0), kept->pixels.size() / 3, kept->pixels.size() - 1}) {
            const double want = form.file_value_of(subject_field->pixels[i]);
            EXPECT_NEAR(kept->file_values[i], want, 1e-6 * std::abs(want) + 1e-6) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(image, file_forms, testing::ValuesIn(FORMS),
                         [](const testing::TestParamInfo<file_form>& info) { return info.param.name; });

}  // namespace
