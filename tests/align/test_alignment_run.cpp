// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment run end to end: generated pairs with a known orientation,
// the failures and the warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "core/config.h"
#include "image/import.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"

namespace {

// Runs alignment_run on files written to a temporary folder and checks what comes back: the
// aligned image, the fitted orientation, the status, the recorded errors and the text of the log.
// The fixture puts the configuration, the images and the log side by side in that folder, a new
// one for each test. Synthetic star fields give a known truth to measure the fit against, while
// flat images without stars take the run only as far as its catalogue. A test that wants other
// settings rewrites the configuration before it calls run.
constexpr double PI = 3.14159265358979323846;

class alignment : public testing::Test {
protected:
    // The configuration is written before the run can look for it, and both folder arguments name
    // the temporary folder, so images are found there by bare name.
    void SetUp() override {
        config_reset();
        write_config(canonical_config_text(folder.slash(), folder.slash()));
        here = std::make_unique<working_folder>(folder.path());
    }
    // Leaves the working folder while it still exists: the folder member is destroyed only after
    // TearDown. The reset then keeps this test's settings from reaching the next one.
    void TearDown() override {
        here.reset();
        config_reset();
    }

    // Replaces the whole configuration file, so a test can call it again after SetUp to run under
    // other settings.
    void write_config(const std::string& text) { write_text_file(folder.path() / "tarvelox.config", text); }

    // Writes a generated template and subject; returns the subject.
    star_field_image_ptr make_pair(const star_field_params& params, const star_field_subject_params& subject_params) {
        // One status passes through the makers and the writers, checked after each pair of calls,
        // so a failure here is told apart from a failure of the alignment. The subject is made
        // from the same params as the template, which is what makes the two show the same stars.
        int status = 0;
        star_field_image_ptr template_field = star_field_make_template(params, status);
        star_field_image_ptr subject_field = star_field_make_subject(params, subject_params, status);
        EXPECT_EQ(status, 0);
        star_field_write_fits(*template_field, (folder.path() / "template.fits").c_str(), 16, status);
        star_field_write_fits(*subject_field, (folder.path() / "subject.fits").c_str(), 16, status);
        EXPECT_EQ(status, 0);
        return subject_field;
    }

    // Clears status first, so a value left by an earlier call cannot pass for this run's result.
    // Without fitted the orientation is not handed back.
    image_ptr run(const char* template_name, const char* subject_name, int& status, orientation* fitted = nullptr) {
        status = 0;
        return alignment_run(template_name, subject_name, status, fitted);
    }

    std::string log() { return read_text_file(folder.path() / "tarvelox.log"); }

    // A 512 x 512 pair of 120 stars, the subject moved by (8.5, -4.25) px
    // and turned 0.01 rad.
    void write_small_pair() {
        star_field_params params;
        params.width = params.height = 512;
        params.star_count = 120;
        star_field_subject_params subject;
        subject.x_offset = 8.5;
        subject.y_offset = -4.25;
        subject.rotation = 0.01;
        make_pair(params, subject);
    }

    // Declared before here, so that it is destroyed after it: the folder outlives the guard that
    // works in it.
    temp_folder folder;
    std::unique_ptr<working_folder> here;
};

// The motion given to a generated subject, which the fit has to find again. The frame is size by
// size pixels, the offsets are in pixels, and the rotation is turned into radians by the test.
struct truth_case {
    int size;
    double x_offset;
    double y_offset;
    double rotation_degrees;
    double fwhm;
};

class generated_pairs : public alignment, public testing::WithParamInterface<truth_case> {};

// Sum of a 7 x 7 box above the sky; nothing when the box holds a blank.
std::optional<double> box_flux(const image_record& image, int cx, int cy, double sky) {
    // The box reaches 3 pixels to each side of its centre, so in a frame 512 wide cx may run from
    // 3 to 508; at 509 it would touch column 512 and the result is empty. One blank pixel also
    // voids the box, as a partial sum would read as missing light.
    double sum = 0.0;
    for (int y = cy - 3; y <= cy + 3; ++y) {
        for (int x = cx - 3; x <= cx + 3; ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) return std::nullopt;
            std::int32_t value = image.at(x, y);
            if (value == BLANK_VALUE) return std::nullopt;
            // The sky is taken off at each pixel, so what remains is the star's light and a ratio
            // of two sums is not diluted by the background.
            sum += value - sky;
        }
    }
    return sum;
}

TEST_P(generated_pairs, fit_the_true_orientation_and_the_aligned_template_matches_the_subject) {
    const truth_case& c = GetParam();
    star_field_params params;
    params.width = params.height = c.size;
    // The seed follows from the size, 2055 for 2048 and 1031 for 1024, so each case repeats
    // exactly from run to run.
    params.seed = 7 + static_cast<std::uint64_t>(c.size);
    params.star_count = c.size == 2048 ? 900 : 500;
    params.fwhm = c.fwhm;
    star_field_subject_params subject_params;
    subject_params.x_offset = c.x_offset;
    subject_params.y_offset = c.y_offset;
    subject_params.rotation = c.rotation_degrees * PI / 180.0;
    star_field_image_ptr subject_field = make_pair(params, subject_params);

    int status = 0;
    orientation fitted;
    image_ptr aligned = run("template.fits", "subject.fits", status, &fitted);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(status, 0);
    // The offsets are measured about the frame's corner, where a small
    // rotation error moves them most: judge the fit by where it maps pixels.
    EXPECT_LE(std::abs(fitted.rotation - subject_params.rotation), 0.002);
    const star_field_orientation truth{c.x_offset, c.y_offset, subject_params.rotation};
    const star_field_orientation fit{fitted.x_offset, fitted.y_offset, fitted.rotation};
    // Sends one subject pixel through the true and the fitted orientation and returns how far
    // apart the two land in the template, in pixels. Errors of offset and rotation that cancel
    // each other at a pixel therefore count for nothing there.
    auto mapping_error = [&](double xs, double ys) {
        star_field_point a = star_field_to_template(truth, xs, ys);
        star_field_point b = star_field_to_template(fit, xs, ys);
        return std::hypot(a.x - b.x, a.y - b.y);
    };
    const double last = c.size - 1;
    EXPECT_LE(mapping_error(last / 2, last / 2), 0.5);
    // The corners are allowed twice the error of the centre, since a wrong rotation shows most far
    // out. For a shift and a turn, 1 px at opposite corners, about 2895 px apart at size 2048,
    // holds the rotation to about 0.0007 rad, tighter than the 0.002 checked above.
    for (double xs : {0.0, last}) {
        for (double ys : {0.0, last}) EXPECT_LE(mapping_error(xs, ys), 1.0) << xs << "," << ys;
    }
    EXPECT_EQ(aligned->width, c.size);

    // The stars of the subject stand in the aligned template with the same light.
    image_ptr subject = star_field_to_record(*subject_field);
    std::vector<double> relative_differences;
    // The aligned template lies on the subject's pixel grid, so one rounded star position serves
    // for both images. A wrong fit would put the box beside the star in the aligned image and lose
    // its light.
    for (const star_field_star& star : subject_field->stars) {
        if (star.peak > 30000 || star.peak < 800) continue;  // saturated or faint
        int x = static_cast<int>(std::lround(star.x));
        int y = static_cast<int>(std::lround(star.y));
        std::optional<double> in_subject = box_flux(*subject, x, y, params.sky_level);
        std::optional<double> in_aligned = box_flux(*aligned, x, y, params.sky_level);
        // Skips a star whose box leaves the frame or meets blanks, as happens where the moved
        // subject shows sky that the template does not cover.
        if (!in_subject || !in_aligned) continue;
        relative_differences.push_back(std::abs(*in_subject - *in_aligned) / *in_subject);
        if (relative_differences.size() == 40) break;
    }
    // Must stop the test here when it fails: the median below indexes the vector, which could
    // otherwise be empty.
    ASSERT_GE(relative_differences.size(), 10u);
    // Only the middle element has to be in its sorted place. With 40 values that is index 20, so
    // the limit of 0.1 asks that at least 21 stars agree within 10 percent, and a few stars
    // disturbed by a neighbour do not fail the test.
    std::nth_element(relative_differences.begin(), relative_differences.begin() + relative_differences.size() / 2,
                     relative_differences.end());
    EXPECT_LE(relative_differences[relative_differences.size() / 2], 0.1);
}

// The cases cover both sizes, no turn and turns of either sign up to 10 degrees, shifts from under
// a pixel to nearly 100, and star widths from 2 to 4.
INSTANTIATE_TEST_SUITE_P(alignment, generated_pairs,
                         testing::Values(truth_case{2048, 0.3, -0.6, 0.0, 3.0},
                                         truth_case{2048, -41.7, 25.1, -3.0, 2.0},
                                         truth_case{2048, 99.5, -98.2, 10.0, 4.0},
                                         truth_case{1024, 12.25, 7.75, 1.0, 3.0},
                                         truth_case{1024, -60.4, -80.9, -10.0, 2.5}));

TEST_F(alignment, the_same_file_twice_gives_no_motion_and_the_template_inside_the_border) {
    star_field_params params;
    params.width = params.height = 512;
    params.star_count = 120;
    make_pair(params, {});
    int status = 0;
    // Starts from ones, so the zeros expected below prove that the run wrote the orientation.
    orientation fitted{1, 1, 1};
    image_ptr aligned = run("template.fits", "template.fits", status, &fitted);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(fitted.x_offset, 0.0);
    EXPECT_EQ(fitted.y_offset, 0.0);
    EXPECT_EQ(fitted.rotation, 0.0);

    image_ptr original = import_fits("template.fits", import_settings{folder.slash()});
    ASSERT_NE(original, nullptr);
    int equal = 0, blank = 0, other = 0;
    for (std::size_t i = 0; i < original->pixels.size(); ++i) {
        // Blanks are counted first, so a blank in the aligned image is never compared with the
        // original. A pixel that is neither blank nor identical falls into other, which must stay
        // at zero: without motion the resampling may not change a value.
        if (aligned->pixels[i] == BLANK_VALUE) {
            ++blank;
        } else if (aligned->pixels[i] == original->pixels[i]) {
            ++equal;
        } else {
            ++other;
        }
    }
    EXPECT_EQ(other, 0);
    // Of the 262144 pixels more than 250000 must survive. A blank border 5 pixels wide on each
    // side leaves 502 x 502 = 252004 and passes; one of 6 leaves exactly 250000 and fails.
    EXPECT_GT(equal, 500 * 500);
    EXPECT_GT(blank, 0);  // the border, where the interpolation window does not fit
}

struct failure_case {
    const char* name;
    bool readable_subject;
    const char* message_start;
};

TEST_F(alignment, an_unreadable_subject_fails_after_reading_the_template) {
    error_recorder errors;
    star_field_params params;
    params.width = params.height = 256;
    // Made for its template alone; the subject named in the run is never written.
    make_pair(params, {});
    int status = 0;
    EXPECT_EQ(run("template.fits", "missing.fits", status), nullptr);
    EXPECT_EQ(status, 1);
    ASSERT_FALSE(errors.messages().empty());
    // rfind from position 0 matches only at the start, so this asks for the prefix. The log line
    // below shows that the run had got as far as the subject.
    EXPECT_EQ(errors.messages()[0].rfind("import_fits:", 0), 0u) << errors.messages()[0];
    EXPECT_NE(log().find("Reading in subject FITS file"), std::string::npos);
}

TEST_F(alignment, fewer_than_three_stars_stop_at_the_catalogue) {
    error_recorder errors;
    // Every pixel holds the same value, so there is nothing to detect and the run reads both
    // images but finds no stars.
    fits_fixture flat{64, 64, 20, std::vector<double>(64 * 64, 1000.0), {}};
    write_fits_fixture((folder.path() / "flat.fits").string(), flat);
    int status = 0;
    EXPECT_EQ(run("flat.fits", "flat.fits", status), nullptr);
    EXPECT_EQ(status, 1);
    // Exactly one message: the run must stop at the first failure without adding others that
    // follow from it.
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0].rfind("Error: Less than three stars", 0), 0u) << errors.messages()[0];
}

TEST_F(alignment, a_faulty_configuration_stops_the_run_before_any_file_is_read) {
    error_recorder errors;
    // Overwrites the good configuration from SetUp. No image is written in this test, so a run
    // that went on to the files would report a different failure or log the reading of the
    // template.
    write_config("## wrong\n0.5.9\n");
    int status = 0;
    EXPECT_EQ(run("template.fits", "subject.fits", status), nullptr);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(log().find("Reading in template"), std::string::npos);
}

// One pair of headers and the warnings expected of it. Each flag is checked both ways: false asks
// that the warning be absent.
struct warning_case {
    const char* template_object;  // empty: no OBJECT key
    const char* subject_object;
    const char* template_date;    // empty: no DATE-OBS key
    const char* subject_date;
    bool object_warning;
    bool date_warning;
};

class pair_warnings : public alignment, public testing::WithParamInterface<warning_case> {};

// A flat image with only the wanted header keys. An empty text leaves its key out altogether
// instead of writing an empty value.
void write_flat(const std::string& path, const char* object, const char* date) {
    fits_fixture fixture{32, 32, 20, std::vector<double>(32 * 32, 1000.0), {}};
    if (*object != '\0') fixture.text_keys.push_back({"OBJECT", object});
    if (*date != '\0') fixture.text_keys.push_back({"DATE-OBS", date});
    write_fits_fixture(path, fixture);
}

TEST_P(pair_warnings, follow_the_names_and_dates_of_the_pair) {
    const warning_case& c = GetParam();
    error_recorder errors;
    write_flat((folder.path() / "t.fits").string(), c.template_object, c.template_date);
    write_flat((folder.path() / "s.fits").string(), c.subject_object, c.subject_date);
    int status = 0;
    // The image and status are ignored, since the run is bound to fail; the warnings are written
    // before that point.
    run("t.fits", "s.fits", status);  // flat images: the run then stops at the catalogue
    std::string text = log();
    EXPECT_EQ(text.find("*** WARNING: OBJECT fields in template and subject FITS files do not match ***") !=
                  std::string::npos,
              c.object_warning);
    EXPECT_EQ(text.find("*** WARNING: Template appears newer than subject.") != std::string::npos, c.date_warning);
}

// The dates are compared to the second, as the case of 10:00:01 against 10:00:00 shows. A missing
// date behaves as the older one: missing in the subject it brings the warning, missing in the
// template it does not. A missing OBJECT key brings no warning, and names match without regard to
// case or spaces.
INSTANTIATE_TEST_SUITE_P(
    alignment, pair_warnings,
    testing::Values(warning_case{"NGC 1", "NGC 2", "2005-01-01T00:00:00", "2006-01-01T00:00:00", true, false},
                    warning_case{"NGC 1", "NGC 1", "2005-01-01T00:00:00", "2006-01-01T00:00:00", false, false},
                    // One object for the batch, however it is written.
                    warning_case{"NGC 7331", "ngc7331", "2005-01-01T00:00:00", "2006-01-01T00:00:00", false, false},
                    warning_case{"NGC 7331", "NGC 7313", "2005-01-01T00:00:00", "2006-01-01T00:00:00", true, false},
                    warning_case{"", "NGC 2", "2005-01-01T00:00:00", "2006-01-01T00:00:00", false, false},
                    warning_case{"NGC 1", "NGC 1", "2007-01-01T00:00:00", "2006-01-01T00:00:00", false, true},
                    warning_case{"NGC 1", "NGC 1", "2006-01-01T10:00:01", "2006-01-01T10:00:00", false, true},
                    warning_case{"NGC 1", "NGC 1", "2006-01-01T00:00:00", "", false, true},
                    warning_case{"NGC 1", "NGC 1", "", "2006-01-01T00:00:00", false, false}));

TEST_F(alignment, quiet_configuration_logs_no_step_messages_but_keeps_warnings) {
    std::string text = canonical_config_text(folder.slash(), folder.slash());
    // If the configuration text ever changes and the setting is not found, replace throws
    // std::out_of_range, so the test fails instead of running with the setting untouched.
    text.replace(text.find("(var MAIN_VERBOSE)\nTRUE"), std::string("(var MAIN_VERBOSE)\nTRUE").size(),
                 "(var MAIN_VERBOSE)\nFALSE");
    write_config(text);
    error_recorder errors;
    write_flat((folder.path() / "t.fits").string(), "NGC 1", "");
    write_flat((folder.path() / "s.fits").string(), "NGC 2", "");
    int status = 0;
    run("t.fits", "s.fits", status);
    std::string log_text = log();
    EXPECT_EQ(log_text.find("TARVELOX-ALIGN"), std::string::npos);
    EXPECT_EQ(log_text.find("Reading in"), std::string::npos);
    EXPECT_NE(log_text.find("OBJECT fields in template and subject FITS files do not match"), std::string::npos);
}

// Messages of the run that only some settings ask for: the source listing of
// each image (SOURCE_LIST), and the confirmation and left-out sources after
// the orientation.
TEST_F(alignment, source_listing_follows_its_setting_and_the_confirmation_is_logged) {
    // The pair is written once and read in both rounds, so the setting is the only difference
    // between them.
    write_small_pair();
    for (bool listing : {false, true}) {
        std::string text = canonical_config_text(folder.slash(), folder.slash());
        if (listing) {
            const std::string off = "(var SOURCE_LIST)\nFALSE";
            text.replace(text.find(off), off.size(), "(var SOURCE_LIST)\nTRUE");
        }
        write_config(text);
        // The reset has to come first: a plain assignment would build the new guard before the old
        // one is destroyed, and the two would overlap.
        here.reset();  // a fresh working folder starts a fresh log
        here = std::make_unique<working_folder>(folder.path());
        int status = 0;
        image_ptr aligned = run("template.fits", "subject.fits", status);
        ASSERT_NE(aligned, nullptr);
        const std::string log_text = log();
        std::size_t listings = 0;
        // Counts the headings by searching on from one character past the last match. Two are
        // expected with the setting on, one for each image, and none with it off.
        for (std::size_t at = log_text.find("---- List of sources ----"); at != std::string::npos;
             at = log_text.find("---- List of sources ----", at + 1))
            ++listings;
        EXPECT_EQ(listings, listing ? 2u : 0u);
        const std::size_t orientation_at = log_text.find("Orientation derived from pattern recognition:");
        const std::size_t confirmed_at = log_text.find("Confirmed by ");
        ASSERT_NE(orientation_at, std::string::npos);
        ASSERT_NE(confirmed_at, std::string::npos);
        EXPECT_LT(orientation_at, confirmed_at);
        // The search begins at the confirmation, so the message counts only when it comes after
        // it.
        EXPECT_NE(
            log_text.find("Sources narrower than the stars left out (hot pixels, cosmic rays, noise): ", confirmed_at),
            std::string::npos);
        if (listing) {
            EXPECT_LT(log_text.find("---- List of sources ----"), orientation_at);
        }
    }
}

// MAX_STARS_PATTERN below 1 means as many triangle stars as the run's source
// lists hold: the larger star limit, MAX_STARS_SEEING.
// Fewer than three pattern stars cannot make a triangle: the configuration
// check stops the run before any file is read.
TEST_F(alignment, pattern_stars_below_three_stop_the_run_at_the_configuration) {
    // The pair itself can be aligned, so a failure here can come only from the changed setting.
    write_small_pair();
    std::string text = canonical_config_text(folder.slash(), folder.slash());
    // The comment line before the number is part of the search text, because a bare 20 could match
    // another setting.
    const std::string pattern = "USED FOR PATTERN RECOGNITION\n20\n";
    text.replace(text.find(pattern), pattern.size(), "USED FOR PATTERN RECOGNITION\n0\n");
    write_config(text);
    error_recorder errors;
    int status = 0;
    orientation fitted;
    EXPECT_EQ(run("template.fits", "subject.fits", status, &fitted), nullptr);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    // Looks for the reason anywhere in the message, so the text around it may change without
    // breaking the test.
    EXPECT_NE(errors.messages()[0].find("The triangles need at least 3."), std::string::npos);
    EXPECT_EQ(log().find("Reading in template"), std::string::npos);
}

}  // namespace
