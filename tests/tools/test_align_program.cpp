// SPDX-License-Identifier: GPL-3.0-or-later
// tarvelox-align as scripts use it: exit codes, the orientation line and the
// output file.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "star_field/star_field_wcs.h"
#include "support/temp_folder.h"
#include "support/star_field_pair.h"

namespace {

// A status of -1 stands for no exit code at all: the pipe could not be opened, or the command was
// ended by a signal. The output holds standard output and standard error in one text, since
// run_align joins them.
struct program_result {
    int status;
    std::string output;
};

// Runs tarvelox-align with the arguments in folder; the arguments are plain
// words chosen by the tests.
program_result run_align(const temp_folder& folder, const std::string& arguments) {
    // The cd makes relative names such as t.fits resolve in the test's folder, and the quotes keep
    // a path with blanks in one piece. The redirection at the end comes after any in the
    // arguments, so with ">/dev/full" there, standard error goes to the same place.
    std::string command = "cd '" + folder.path().string() + "' && '" TARVELOX_ALIGN_BINARY "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    program_result result{-1, ""};
    if (pipe == nullptr) return result;
    // A line longer than the buffer arrives in several pieces, and appending them puts it together
    // again. Reading goes on to the end of the pipe, so the program is not held up by a full pipe
    // before pclose waits for it.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: on Linux an exit with 1 arrives as 256, and
    // WEXITSTATUS turns it back into 1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Newlines at the end are skipped before the line is cut out. For "a\nbc\n" the last other
// character is at 3 and the newline before it at 1, so two characters from 2 on are taken: "bc". A
// text of one line has no earlier newline and starts at 0.
std::string last_line(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    // An empty text, or one of newlines alone, has no last line, and its npos must not reach the
    // arithmetic below.
    if (end == std::string::npos) return "";
    std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// GoogleTest builds a new fixture for each test, so every test starts with a folder of its own
// that holds a configuration and an empty out folder, and no image or log of another test.
class align_program : public testing::Test {
protected:
    void SetUp() override {
        // An OUTPUT name given to the program is taken relative to this folder, which is why the
        // tests look for out/aligned.fits and reach the images through "../".
        std::filesystem::create_directory(folder.path() / "out");
        write_text_file(folder.path() / "tarvelox.config",
                        canonical_config_text(folder.slash(), folder.slash() + "out/"));
    }
    temp_folder folder;
};

// The sky of the generated pairs, and its subject moved by (14, -9) px and
// turned 0.02 rad.
star_field_params test_sky() {
    star_field_params params;
    // The seed stays at its default, so two calls describe the same sky. The tests below repeat
    // the size as 768 and 767; a change here must reach them too.
    params.width = params.height = 768;
    params.star_count = 300;
    return params;
}

star_field_subject_params test_subject() {
    star_field_subject_params subject_params;
    subject_params.x_offset = 14.0;
    subject_params.y_offset = -9.0;
    subject_params.rotation = 0.02;
    return subject_params;
}

// Writes t.fits and s.fits of one sky of the given size in folder, the
// subject moved by 5 px.
void write_pair(const temp_folder& folder, int size, int stars) {
    star_field_params params;
    params.width = params.height = size;
    params.star_count = stars;
    star_field_subject_params subject;
    subject.x_offset = 5.0;
    // A failed ASSERT_EQ leaves this helper only: the failure is recorded, and the calling test
    // goes on with its next statement.
    ASSERT_EQ(write_star_field_pair(params, subject, (folder.path() / "t.fits").string(),
                                    (folder.path() / "s.fits").string()),
              0);
}

// The orientation line's three numbers; false when the last line is not one.
bool orientation_of(const program_result& result, double& x, double& y, double& rotation) {
    // sscanf stops after the third number, so whatever follows on the line, such as linear= terms,
    // does not matter here. On false the outputs may be partly filled and must not be used.
    return std::sscanf(last_line(result.output).c_str(), "orientation x_offset=%lf y_offset=%lf rotation=%lf", &x, &y,
                       &rotation) == 3;
}

// A stack normalised to 0..1, as stacking programs write floats, aligns as
// the same pair written with 16 bits.
TEST_F(align_program, a_pair_of_floats_within_0_and_1_aligns_as_its_16_bit_form) {
    const star_field_params params = test_sky();
    ASSERT_EQ(write_star_field_pair(params, test_subject(), (folder.path() / "t.fits").string(),
                                    (folder.path() / "s.fits").string()),
              0);
    // One status runs through the generator and every CFITSIO call. CFITSIO routines return at
    // once when it is already nonzero, so the single check at the end of each round catches a
    // failure in any step.
    int status = 0;
    // The same parameters as for t.fits and s.fits are used again, so the float files t1.fits and
    // s1.fits show the same sky under the same movement and only the number format differs.
    for (const bool is_subject : {false, true}) {
        star_field_image_ptr image = is_subject ? star_field_make_subject(params, test_subject(), status)
                                                : star_field_make_template(params, status);
        ASSERT_TRUE(image);
        std::vector<float> values(image->pixels.begin(), image->pixels.end());
        // Rounding comes before the division, so the floats carry whole counts as a 16-bit file
        // does. A count of 65535 becomes 1.0 and 32768 about 0.500008.
        for (float& v : values) v = std::round(v) / 65535.0f;
        fitsfile* file = nullptr;
        // FITS names the fastest-running axis first, so the width stands before the height.
        long axes[2] = {image->width, image->height};
        // The diskfile variant takes the path literally; the plain one would read brackets and
        // some other characters in it as CFITSIO's extended file name syntax.
        fits_create_diskfile(&file, (folder.path() / (is_subject ? "s1.fits" : "t1.fits")).c_str(), &status);
        fits_create_img(file, FLOAT_IMG, 2, axes, &status);
        fits_write_img(file, TFLOAT, 1, static_cast<LONGLONG>(values.size()), values.data(), &status);
        fits_close_file(file, &status);
        ASSERT_EQ(status, 0);
    }
    double x16 = 0, y16 = 0, r16 = 0, x = 0, y = 0, r = 0;
    // The 16-bit run is the yardstick: the floats are held to its result and not to the true
    // orientation, so an error common to both formats does not count here.
    const program_result sixteen = run_align(folder, "t.fits s.fits");
    ASSERT_TRUE(orientation_of(sixteen, x16, y16, r16)) << sixteen.output;
    const program_result floats = run_align(folder, "t1.fits s1.fits");
    ASSERT_EQ(floats.status, 0) << floats.output;
    ASSERT_TRUE(orientation_of(floats, x, y, r)) << floats.output;
    EXPECT_LE(std::abs(x - x16), 0.05);
    EXPECT_LE(std::abs(y - y16), 0.05);
    // Multiplying by the width turns the angle into the shift it causes at the far edge, so all
    // three limits are in pixels: 0.05 px over 768 px allows about 0.000065 rad.
    EXPECT_LE(std::abs(r - r16) * params.width, 0.05);
}

TEST_F(align_program, aligns_a_generated_pair_prints_the_orientation_and_writes_the_output) {
    const star_field_params params = test_sky();
    const star_field_subject_params subject_params = test_subject();
    ASSERT_EQ(write_star_field_pair(params, subject_params, (folder.path() / "t.fits").string(),
                                    (folder.path() / "s.fits").string()),
              0);

    program_result result = run_align(folder, "t.fits s.fits aligned.fits");
    ASSERT_EQ(result.status, 0) << result.output;
    // The quality line stands just before the orientation line.
    const std::string before_last = last_line(result.output.substr(0, result.output.rfind("orientation x_offset=")));
    // The starting values are ones a good run does not print, such as an rms of -1, and the empty
    // strings stay empty when their fields are not reached.
    int matches = 0, confirmed = 0, compared = 0;
    double rms = -1, scale = 0;
    char model[16] = "", rest[32] = "";
    // Six conversions are the plain line and a seventh means another word after the model.
    // Accepting both here lets the next check report that word itself. The widths 15 and 31 leave
    // room for the closing zero in the buffers.
    ASSERT_GE(std::sscanf(before_last.c_str(), "quality matches=%d confirmed=%d of %d rms=%lf scale=%lf model=%15s%31s",
                          &matches, &confirmed, &compared, &rms, &scale, model, rest),
              6)
        << before_last;
    EXPECT_EQ(std::string(rest), "") << "not mirrored";
    // A pair of one pixel scale needs no more than a rigid fit.
    EXPECT_EQ(std::string(model), "rigid");
    // Equality is exact on purpose: a rigid fit has no scale to estimate, so there is no rounding
    // error to allow for.
    EXPECT_EQ(scale, 1.0);
    EXPECT_GE(matches, 1);
    EXPECT_GE(compared, 50);
    // Integer division rounds the half down, so 61 compared stars ask for 30 confirmed ones.
    EXPECT_GE(confirmed, compared / 2);
    EXPECT_LE(confirmed, compared);
    EXPECT_GE(rms, 0.0);
    EXPECT_LE(rms, 0.5);
    double x = 0, y = 0, rotation = 0;
    ASSERT_EQ(std::sscanf(last_line(result.output).c_str(), "orientation x_offset=%lf y_offset=%lf rotation=%lf", &x,
                          &y, &rotation),
              3)
        << last_line(result.output);
    // Over the 768 px of the image 0.002 rad comes to about 1.5 px, of the same order as the 1 px
    // allowed for the offsets.
    EXPECT_LE(std::abs(rotation - 0.02), 0.002);
    EXPECT_LE(std::abs(x - 14.0), 1.0);
    EXPECT_LE(std::abs(y + 9.0), 1.0);

    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, (folder.path() / "out/aligned.fits").c_str(), READONLY, &status);
    ASSERT_EQ(status, 0);
    int bitpix = 0;
    long axes[2] = {0, 0};
    // The equivalent type takes BZERO into account. Unsigned 16-bit data is stored as SHORT_IMG
    // with an offset of 32768, which the plain type query would report as signed.
    fits_get_img_equivtype(file, &bitpix, &status);
    fits_get_img_size(file, 2, axes, &status);
    fits_close_file(file, &status);
    EXPECT_EQ(bitpix, USHORT_IMG);
    EXPECT_EQ(axes[0], 768);
    EXPECT_EQ(axes[1], 768);
    // The orientation has to reach the log as well as the console, so a run whose console output
    // was lost can still be read.
    EXPECT_NE(read_text_file(folder.path() / "tarvelox.log").find("orientation x_offset="), std::string::npos);
}

// A TARVELOX_THREADS that is no sane count is refused with a warning in the
// console and the log, and the run goes on with all cores; a good one is
// taken without a word.
TEST_F(align_program, a_thread_count_that_is_no_count_is_refused_with_a_warning) {
    // One pair serves all the cases, since only the environment changes between runs.
    write_pair(folder, 256, 150);
    struct case_ {
        const char* value;
        bool refused;
    };
    // The refused values fail in different ways: no digit at all, a digit with a letter after it,
    // a number only in floating-point notation, and a whole number that is too large.
    for (const case_& c : {case_{"abc", true}, case_{"4x", true}, case_{"1e3", true}, case_{"99999", true},
                           case_{"2", false}}) {
        SCOPED_TRACE(c.value);
        ::setenv("TARVELOX_THREADS", c.value, 1);
        // The child process inherits the variable, so it has to be set before the run. It is
        // removed straight after, so that neither the next case nor a later test in this process
        // sees it.
        const program_result result = run_align(folder, "t.fits s.fits");
        ::unsetenv("TARVELOX_THREADS");
        // A refused value is no error: the exit code stays 0 for all five cases.
        EXPECT_EQ(result.status, 0) << result.output;
        // The warning quotes the value, so a line of an earlier case cannot be taken for the
        // present one.
        const std::string warning = std::string("*** WARNING: TARVELOX_THREADS is '") + c.value + "', not a whole number";
        // Comparing the two booleans checks both directions: the warning must appear for a refused
        // value and must be absent for "2".
        EXPECT_EQ(result.output.find(warning) != std::string::npos, c.refused) << result.output;
        EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log").find(warning) != std::string::npos, c.refused);
    }
}

// A pair from two skies (different seeds), and a subject that is the
// template's sky flipped left to right.
TEST_F(align_program, unrelated_fields_are_refused_and_a_mirrored_subject_is_aligned_as_mirrored) {
    const star_field_params params = test_sky();
    star_field_params other = params;
    // Only the seed differs, so size, star count and movement offer no hint that the fields are
    // unrelated.
    other.seed = 77;
    const star_field_subject_params subject_params = test_subject();
    int status = 0;
    auto template_field = star_field_make_template(params, status);
    auto unrelated = star_field_make_subject(other, subject_params, status);
    auto mirrored = star_field_make_subject(params, subject_params, status);
    ASSERT_EQ(status, 0);
    for (int y = 0; y < mirrored->height; ++y) {
        // The cast comes before the product, so the row's start is computed in the wider type.
        // Each row is reversed by itself, which flips left and right and leaves the rows in their
        // order.
        auto row = mirrored->pixels.begin() + static_cast<std::ptrdiff_t>(y) * mirrored->width;
        std::reverse(row, row + mirrored->width);
    }
    star_field_write_fits(*template_field, (folder.path() / "t.fits").c_str(), 16, status);
    star_field_write_fits(*unrelated, (folder.path() / "u.fits").c_str(), 16, status);
    star_field_write_fits(*mirrored, (folder.path() / "m.fits").c_str(), 16, status);
    ASSERT_EQ(status, 0);

    program_result refused = run_align(folder, "t.fits u.fits");
    // Status 1 alone would not do: the absence of an orientation line shows that no result was
    // handed to a script that reads the output.
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_EQ(refused.output.find("orientation x_offset="), std::string::npos) << refused.output;
    // Either reason will do. Chance may offer a pattern that then fails the confirmation by stars,
    // or no pattern may be found at all.
    EXPECT_TRUE(refused.output.find("Error: The alignment found could not be confirmed: only ") != std::string::npos ||
                refused.output.find("Error: Attempted pattern recognition") != std::string::npos)
        << refused.output;

    program_result flipped = run_align(folder, "t.fits m.fits");
    ASSERT_EQ(flipped.status, 0) << flipped.output;
    EXPECT_NE(flipped.output.find(" mirrored=1\n"), std::string::npos) << flipped.output;
    double x = 0, y = 0, rotation = 0;
    ASSERT_EQ(std::sscanf(last_line(flipped.output).c_str(), "orientation x_offset=%lf y_offset=%lf rotation=%lf", &x,
                          &y, &rotation),
              3);
    // Subject pixel xs shows the unflipped subject's pixel 767 - xs.
    const double width = params.width - 1.0;
    EXPECT_LE(std::abs(rotation - 0.02), 0.001);
    // Putting 767 - xs into xt = xs * cos + ys * sin - x_offset leaves 767 * cos(0.02) - 14 as the
    // constant part. The program subtracts its offset, so it must print 14 - 766.85 = -752.85. In
    // the same way y becomes -9 + 15.34 = 6.34.
    EXPECT_LE(std::abs(x - (14.0 - width * std::cos(0.02))), 0.3);
    EXPECT_LE(std::abs(y - (-9.0 + width * std::sin(0.02))), 0.3);
}

// A template of another pixel scale: the quality line names the similarity
// and its scale, and the orientation line keeps its form, the scale applying
// to it as the help says.
TEST_F(align_program, a_pair_of_another_scale_prints_the_model_and_the_scale) {
    const star_field_params params = test_sky();
    star_field_subject_params subject;
    // The movement is given about the image's centre, and the helper turns it into offsets for
    // pixel (0, 0), which the subject parameters hold. That is why the test compares with
    // subject.x_offset and not with 4 and -2.
    star_field_set_orientation(subject, star_field_about_centre(params.width, params.height, 0.3, 4.0, -2.0, false, 1.05));
    ASSERT_EQ(write_star_field_pair(params, subject, (folder.path() / "t.fits").string(),
                                    (folder.path() / "s.fits").string()),
              0);
    program_result result = run_align(folder, "t.fits s.fits");
    ASSERT_EQ(result.status, 0) << result.output;
    // Cutting at the last "orientation x_offset=" leaves the text up to the newline before it;
    // last_line skips that newline and returns the line above. Without an orientation line rfind
    // gives npos, the whole text stays, and the parsing below fails on its last line.
    const std::string before_last = last_line(result.output.substr(0, result.output.rfind("orientation x_offset=")));
    int matches = 0, confirmed = 0, compared = 0;
    double rms = -1, scale = 0;
    char model[16] = "";
    ASSERT_EQ(std::sscanf(before_last.c_str(), "quality matches=%d confirmed=%d of %d rms=%lf scale=%lf model=%15s",
                          &matches, &confirmed, &compared, &rms, &scale, model),
              6)
        << before_last;
    EXPECT_EQ(std::string(model), "similarity");
    // Unlike in the rigid case the scale is now measured from the stars, so it gets a tolerance:
    // 0.001 comes to about 0.8 px across the image.
    EXPECT_NEAR(scale, 1.05, 1e-3);
    double x = 0, y = 0, rotation = 0;
    ASSERT_EQ(std::sscanf(last_line(result.output).c_str(), "orientation x_offset=%lf y_offset=%lf rotation=%lf", &x,
                          &y, &rotation),
              3)
        << last_line(result.output);
    // The subject's centre lands where the truth puts it.
    const double c = (params.width - 1) / 2.0;
    // The expected place comes from the generator's own mapping. With pixels counted from 0 to 767
    // the centre is at 383.5.
    const star_field_point expected = star_field_to_template(
        {subject.x_offset, subject.y_offset, subject.rotation, false, subject.scale}, c, c);
    // The scale multiplies the turned position and the offset is subtracted afterwards, unscaled.
    // Comparing at the centre is the steadier test: the offsets belong to the corner pixel (0, 0)
    // and swing with a tiny error in the angle, while the centre hardly moves.
    EXPECT_NEAR(scale * (c * std::cos(rotation) + c * std::sin(rotation)) - x, expected.x, 0.3);
    EXPECT_NEAR(scale * (-c * std::sin(rotation) + c * std::cos(rotation)) - y, expected.y, 0.3);
}

// A subject bent by the optics prints model=poly2 and an orientation line
// whose terms, read as the help describes them, carry the subject's corners
// where the truth does.
TEST_F(align_program, a_distorted_pair_prints_the_second_order_terms) {
    star_field_params params;
    params.width = params.height = 1024;
    params.star_count = 400;
    star_field_subject_params subject;
    star_field_orientation truth = star_field_about_centre(params.width, params.height, 0.05, 6.0, -3.0);
    // The curvature is set before the truth is handed to the subject, and the same truth gives the
    // expected corners below, so both sides of the comparison hold the bend.
    truth.curvature = 8e-6;
    star_field_set_orientation(subject, truth);
    ASSERT_EQ(write_star_field_pair(params, subject, (folder.path() / "t.fits").string(),
                                    (folder.path() / "s.fits").string()),
              0);
    program_result result = run_align(folder, "t.fits s.fits");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string before_last = last_line(result.output.substr(0, result.output.rfind("orientation x_offset=")));
    EXPECT_NE(before_last.find(" model=poly2"), std::string::npos) << before_last;
    double x = 0, y = 0, rotation = 0, a = 0, b = 0, c = 0, d = 0, p = 0, q = 0, r = 0, u = 0, v = 0, w = 0;
    // Thirteen numbers are three for the orientation, four linear and six quadratic terms. A line
    // without the second-order part stops the count at three.
    ASSERT_EQ(std::sscanf(last_line(result.output).c_str(),
                          "orientation x_offset=%lf y_offset=%lf rotation=%lf linear=%lf,%lf,%lf,%lf "
                          "quadratic=%lf,%lf,%lf,%lf,%lf,%lf",
                          &x, &y, &rotation, &a, &b, &c, &d, &p, &q, &r, &u, &v, &w),
              13)
        << last_line(result.output);
    // The corners are the hardest places for a second-order fit. At 1023 the square is 1046529, so
    // a coefficient wrong by only 0.0000002 already moves the point by 0.2 px. At (0, 0) only the
    // offsets remain.
    for (const double xs : {0.0, 1023.0})
        for (const double ys : {0.0, 1023.0}) {
            const star_field_point expected = star_field_to_template(truth, xs, ys);
            // The linear terms take the place of scale and rotation, so the printed rotation is
            // not applied a second time.
            EXPECT_NEAR(a * xs + b * ys - x + p * xs * xs + q * xs * ys + r * ys * ys, expected.x, 0.2);
            EXPECT_NEAR(c * xs + d * ys - y + u * xs * xs + v * xs * ys + w * ys * ys, expected.y, 0.2);
        }
}

// Two stars are too few to match, but both headers hold solutions: the
// pair is aligned by them alone, and the log and the quality line say so.
TEST_F(align_program, a_pair_aligned_by_the_headers_wcs_alone_says_so) {
    star_field_params params = test_sky();
    params.star_count = 2;
    const star_field_subject_params subject = test_subject();
    int status = 0;
    const star_field_image_ptr template_field = star_field_make_template(params, status);
    const star_field_image_ptr subject_field = star_field_make_subject(params, subject, status);
    ASSERT_EQ(status, 0);
    const std::string t = (folder.path() / "t.fits").string(), s = (folder.path() / "s.fits").string();
    star_field_write_fits(*template_field, t.c_str(), 16, status);
    star_field_write_fits(*subject_field, s.c_str(), 16, status);
    // The solutions go to the same two paths the images were just written to, so the images have
    // to come first.
    star_field_write_tan_wcs(*template_field, {}, t.c_str(), status);
    star_field_write_tan_wcs(*subject_field, {}, s.c_str(), status);
    ASSERT_EQ(status, 0);
    const program_result result = run_align(folder, "t.fits s.fits");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Orientation derived from the headers' WCS:"), std::string::npos) << result.output;
    // The absence of the pattern recognition line matters as much as the presence of the other:
    // with both, the headers would not have been the only source.
    EXPECT_EQ(result.output.find("Orientation derived from pattern recognition"), std::string::npos);
    const std::string before_last = last_line(result.output.substr(0, result.output.rfind("orientation x_offset=")));
    EXPECT_NE(before_last.find(" model="), std::string::npos) << before_last;
    // The ending is compared, not searched for, so the remark has to be the last word of the
    // quality line. The string is nine characters long with its leading blank.
    EXPECT_EQ(before_last.substr(before_last.size() - 9), " wcs=only") << before_last;
    double x = 0, y = 0, rotation = 0;
    ASSERT_TRUE(orientation_of(result, x, y, rotation)) << last_line(result.output);
    EXPECT_NEAR(x, subject.x_offset, 0.5);
    EXPECT_NEAR(y, subject.y_offset, 0.5);
    EXPECT_NEAR(rotation, subject.rotation, 1e-3);
}

// The statuses form a small contract for scripts: 0 for success, help included, 1 for a run that
// failed, and 2 for a wrong call. The arguments go to the shell as they stand, so a blank
// separates two of them.
struct usage_case {
    const char* arguments;
    int status;
    const char* expected;  // text the output must contain
};

// The first base brings the folder with its configuration, the second GetParam(). The tests
// declared for align_program are not run again for this class.
class align_program_usage : public align_program, public testing::WithParamInterface<usage_case> {};

TEST_P(align_program_usage, exit_status_tells_what_happened) {
    program_result result = run_align(folder, GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status) << result.output;
    EXPECT_NE(result.output.find(GetParam().expected), std::string::npos) << result.output;
}

// One argument is too few and four are too many. The last case has a correct number of them, so it
// gets past the usage check and fails on reading the first file, which gives 1 and not 2.
INSTANTIATE_TEST_SUITE_P(
    tools, align_program_usage,
    testing::Values(usage_case{"--help", 0, "Usage: tarvelox-align TEMPLATE SUBJECT [OUTPUT]"},
                    usage_case{"", 2, "Usage: tarvelox-align"}, usage_case{"one", 2, "Usage: tarvelox-align"},
                    usage_case{"a b c d", 2, "Usage: tarvelox-align"},
                    usage_case{"missing.fits other.fits", 1, "import_fits:"}));

// Short of memory the run ends with a reason and status 1, never an abort.
// (The sanitizer build reserves far more address space than any such limit.)
TEST_F(align_program, too_little_memory_ends_the_run_with_a_reason) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#else
    // One 2048 by 2048 image takes 16 MiB at four bytes a pixel, so a few working copies use up
    // the limit below, which is counted in KiB and comes to about 117 MiB.
    write_pair(folder, 2048, 300);
    // The parentheses open a subshell, which keeps the limit to itself and the program; the test's
    // own process is not restricted.
    const std::string command = "cd '" + folder.path().string() + "' && (ulimit -v 120000; '" TARVELOX_ALIGN_BINARY
                                "' t.fits s.fits) 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int result = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(result)) << output;
    // Seen through the shell a run ended by a signal gives 128 plus the signal's number, 134 for
    // an abort. Asking for exactly 1 therefore rules out an abort that still passes the check
    // above.
    EXPECT_EQ(WEXITSTATUS(result), 1) << output;
    EXPECT_NE(output.find("memory"), std::string::npos) << output;
#endif
}

// A result that cannot reach standard output is no success.
TEST_F(align_program, output_that_cannot_be_written_is_a_failure) {
    write_pair(folder, 300, 80);
    // The first run is the control: it shows that the pair aligns, so the failure after it can
    // only come from the output.
    EXPECT_EQ(run_align(folder, "t.fits s.fits").status, 0);
    // Every write to /dev/full fails for want of space. Buffered output may meet that error only
    // when it is flushed, so the program has to notice it at its end as well. Standard error goes
    // there too, which leaves the status as the only thing to check.
    EXPECT_EQ(run_align(folder, "t.fits s.fits >/dev/full").status, 1);
}

// OUTPUT never replaces either image or another image under FITS_PATH, nor
// a file a link leads to outside OUTPUT's folder: refused before the
// alignment, with the reason, and every file as it was.
TEST_F(align_program, output_over_an_observation_or_through_a_link_out_is_refused) {
    write_pair(folder, 300, 80);
    // One header card is enough here: the content has to be recognised afterwards, not read as an
    // image.
    write_text_file(folder.path() / "older.fits", "SIMPLE  =                    T");
    std::filesystem::create_directory(folder.path() / "elsewhere");
    write_text_file(folder.path() / "elsewhere/victim.txt", "victim");
    // The link lies inside out/ and has a harmless name; only its target is elsewhere. A check of
    // the name alone would let it pass, and writing would follow it to victim.txt.
    std::filesystem::create_symlink(folder.path() / "elsewhere/victim.txt", folder.path() / "out/link.fits");
    // Taken before the first run, this copy lets the check at the end compare the whole file and
    // not only its existence.
    const std::string template_text = read_text_file(folder.path() / "t.fits");
    struct refusal_case {
        const char* output;  // after JPEG_PATH (out/)
        const char* says;
    };
    for (const refusal_case& c : {refusal_case{"../t.fits", "it is an observation of this night"},
                                  refusal_case{"../older.fits", "it is an image under FITS_PATH"},
                                  refusal_case{"link.fits", "it leads outside"}}) {
        const program_result result = run_align(folder, std::string("t.fits s.fits ") + c.output);
        EXPECT_EQ(result.status, 1) << c.output << "\n" << result.output;
        EXPECT_NE(result.output.find(std::string("is not written: ") + c.says), std::string::npos) << result.output;
        // No orientation line may appear, which shows that the refusal comes before the alignment
        // and not when the result is saved.
        EXPECT_EQ(result.output.find("orientation x_offset"), std::string::npos) << result.output;
    }
    EXPECT_EQ(read_text_file(folder.path() / "t.fits"), template_text);
    EXPECT_EQ(read_text_file(folder.path() / "older.fits"), "SIMPLE  =                    T");
    EXPECT_EQ(read_text_file(folder.path() / "elsewhere/victim.txt"), "victim");
    // The control: with a new name the same pair in the same folder succeeds, so the refusals came
    // from the names.
    EXPECT_EQ(run_align(folder, "t.fits s.fits new.fits").status, 0);
}

}  // namespace

namespace {

// SUBJECT_ALWAYS_NEWER on and off, the pair in either order: the generated
// template is dated 2004-10-12T21:05:33 and the subject 2005-11-01T23:14:15.
struct date_order_case {
    const char* label;
    bool always_newer;
    const char* arguments;  // TEMPLATE SUBJECT
    int status;
    const char* says;  // a line the run prints
};

// GoogleTest finds this overload through the type's namespace. Without it the parameter would be
// shown as raw bytes, among them pointer values that can change from run to run.
void PrintTo(const date_order_case& c, std::ostream* out) { *out << c.label; }

class align_program_dates : public align_program, public testing::WithParamInterface<date_order_case> {};

TEST_P(align_program_dates, an_older_subject_is_refused_only_when_the_subject_must_be_newer) {
    const date_order_case& c = GetParam();
    std::string text = canonical_config_text(folder.slash(), folder.slash() + "out/");
    // In the configuration a value stands on the line after its name, so both are matched
    // together; FALSE alone could belong to another setting.
    const std::string setting = "(var SUBJECT_ALWAYS_NEWER)\nFALSE";
    // If the default text changed, the replacement would have nothing to replace, so the test
    // stops here and does not go on with a position of npos.
    ASSERT_NE(text.find(setting), std::string::npos);
    if (c.always_newer) text.replace(text.find(setting), setting.size(), "(var SUBJECT_ALWAYS_NEWER)\nTRUE");
    // This overwrites the configuration SetUp wrote, so it has to happen before the program runs.
    write_text_file(folder.path() / "tarvelox.config", text);
    write_pair(folder, 512, 150);
    const program_result result = run_align(folder, c.arguments);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    // The orientation line must be there exactly when the status is 0, so one comparison covers
    // the refusal and both successes.
    EXPECT_EQ(result.output.find("orientation x_offset=") != std::string::npos, c.status == 0) << result.output;
}

// Swapping the file names makes the image of 2004 the subject and that of 2005 the template. With
// the setting on this is an error, with it off a warning, and the right order with the setting on
// shows that a newer subject passes.
INSTANTIATE_TEST_SUITE_P(
    dates, align_program_dates,
    testing::Values(
        date_order_case{"older subject, setting on", true, "s.fits t.fits", 1,
                        "Error: The subject (taken 2004-10-12 21:05:33) is not newer than the template (taken "
                        "2005-11-01 23:14:15), and SUBJECT_ALWAYS_NEWER is set: the pair is not aligned.\n"},
        date_order_case{"older subject, setting off", false, "s.fits t.fits", 0,
                        "*** WARNING: Template appears newer than subject. But SUBJECT_ALWAYS_NEWER is not set."},
        date_order_case{"newer subject, setting on", true, "t.fits s.fits", 0, "orientation x_offset="}));

}  // namespace
