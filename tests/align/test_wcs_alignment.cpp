// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment through the headers' WCS: which headers count as fitted
// solutions, the star fit checked against them, and pairs with too few stars
// aligned by them alone, never by a nominal pointing.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <utility>

#include "align/alignment_run.h"
#include "align/header_solution.h"
#include "core/config.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "star_field/star_field_wcs.h"
#include "support/quiet_working_folder.h"
#include "support/quiet_config.h"
#include "support/temp_folder.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int SIZE = 1024;

// Header cards are 80 characters with nothing between them. The resize pads a short text with
// blanks and cuts a longer one, so cards can simply be strung together.
std::string card(const std::string& text) {
    std::string c = text;
    c.resize(80, ' ');
    return c;
}

// The cards common to the cases come first, then those of the case, then END. The axis lengths are
// written out as text, so a change of SIZE has to be made here as well, or the header and the size
// passed to header_wcs_kind_of would disagree.
std::string header(std::initializer_list<const char*> lines) {
    std::string cards = card("SIMPLE  =                    T") + card("BITPIX  =                   16") +
                        card("NAXIS   =                    2") + card("NAXIS1  =                 1024") +
                        card("NAXIS2  =                 1024");
    for (const char* line : lines) cards += card(line);
    return cards + card("END");
}

// Expands to four separate string literals, so it can stand among other cards in the braces of a
// header() call. CRPIX is left out because the cases differ in where the reference pixel lies.
#define TAN_CORE "CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  = 150.0", "CRVAL2  = 20.0"
// The diagonal holds the same -0.0003 and 0.0003 degrees per pixel as the CDELT cases. Those
// headers therefore describe the same geometry, and only the form of the cards can change the
// verdict.
#define CD_MATRIX "CD1_1   = -0.0003", "CD1_2   = 0.0", "CD2_1   = 0.0", "CD2_2   = 0.0003"

struct kind_case {
    const char* label;
    std::string cards;
    header_wcs_kind expected;
};

// The cases change little at a time. A CD matrix alone is nominal, and adding WCSAXES makes it
// fitted, but not when CRPIX1 is -511.5, left of the image. PLTSOLVD true counts as fitted even
// with CRPIX1 at 2000, beyond the 1024 columns, so an explicit verdict outweighs the place of the
// reference pixel.
TEST(header_solution, tells_fitted_solutions_from_nominal_pointings) {
    const kind_case cases[] = {
        {"pointing cards only", header({"RA      = '10:00:00'", "DEC     = '+20:00:00'"}), header_wcs_kind::none},
        {"CDELT only", header({TAN_CORE, "CRPIX1  = 512.5", "CRPIX2  = 512.5", "CDELT1  = -0.0003", "CDELT2  = 0.0003"}),
         header_wcs_kind::nominal},
        {"CDELT with WCSAXES", header({"WCSAXES =                    2", TAN_CORE, "CRPIX1  = 512.5", "CRPIX2  = 512.5",
                                       "CDELT1  = -0.0003", "CDELT2  = 0.0003"}),
         header_wcs_kind::nominal},
        {"CD without a sign of a fit", header({TAN_CORE, "CRPIX1  = 512.5", "CRPIX2  = 512.5", CD_MATRIX}),
         header_wcs_kind::nominal},
        {"WCSAXES, reference pixel inside",
         header({"WCSAXES =                    2", TAN_CORE, "CRPIX1  = 512.5", "CRPIX2  = 512.5", CD_MATRIX}),
         header_wcs_kind::fitted},
        {"WCSAXES, reference pixel outside",
         header({"WCSAXES =                    2", TAN_CORE, "CRPIX1  = -511.5", "CRPIX2  = 256.5", CD_MATRIX}),
         header_wcs_kind::nominal},
        {"solver verdict PLTSOLVD", header({TAN_CORE, "CRPIX1  = 2000", "CRPIX2  = 512.5", CD_MATRIX, "PLTSOLVD=                    T"}),
         header_wcs_kind::fitted},
        {"PLTSOLVD false", header({TAN_CORE, "CRPIX1  = 512.5", "CRPIX2  = 512.5", CD_MATRIX, "PLTSOLVD=                    F"}),
         header_wcs_kind::nominal},
        {"WCSERR 0", header({TAN_CORE, "CRPIX1  = 512.5", "CRPIX2  = 512.5", CD_MATRIX, "WCSERR  =                    0"}),
         header_wcs_kind::fitted},
        {"WCSERR 4", header({TAN_CORE, "CRPIX1  = 512.5", "CRPIX2  = 512.5", CD_MATRIX, "WCSERR  =                    4"}),
         header_wcs_kind::nominal},
        {"SIP terms", header({"CTYPE1  = 'RA---TAN-SIP'", "CTYPE2  = 'DEC--TAN-SIP'", "CRVAL1  = 150.0",
                              "CRVAL2  = 20.0", "CRPIX1  = 512.5", "CRPIX2  = 512.5", CD_MATRIX, "A_ORDER =  2",
                              "B_ORDER =  2", "A_2_0   = 1e-7", "B_0_2   = 1e-7"}),
         header_wcs_kind::fitted},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all the wrong verdicts, each
    // with its label.
    for (const kind_case& c : cases) EXPECT_EQ(header_wcs_kind_of(c.cards, SIZE, SIZE), c.expected) << c.label;
}

// ---- Generated pairs with TAN headers --------------------------------------

enum class expect_run { star_fit, wcs_only, refused };

// One generated pair: how many stars it has, which of the two headers claims a solution, how the
// subject lies to the template, and what the run should make of it.
struct wcs_case {
    const char* label;
    int stars;
    bool template_solved, subject_solved;
    double degrees, scale;
    bool mirrored;
    double header_shift;  // pixels the subject's header is off the truth (a bad solution)
    expect_run expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// wcs_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const wcs_case& c, std::ostream* out) { *out << c.label; }

class wcs_alignment_run : public testing::TestWithParam<wcs_case>, protected quiet_working_folder {};

// Both frames come from one sky with a known orientation between them. The pixels are written
// first, then the headers, and the orientation found by the run is measured against the known one,
// not against the headers.
TEST_P(wcs_alignment_run, aligns_by_the_stars_or_the_solutions_never_by_a_nominal_pointing) {
    const wcs_case& c = GetParam();
    star_field_params sky;
    sky.width = sky.height = SIZE;
    sky.star_count = c.stars;
    sky.seed = 51;
    star_field_subject_params subject;
    subject.noise_seed = 52;
    const star_field_orientation truth =
        star_field_about_centre(SIZE, SIZE, c.degrees * PI / 180.0, 21.3, -12.7, c.mirrored, c.scale);
    // Has to come before star_field_make_subject, which draws the subject from these parameters.
    star_field_set_orientation(subject, truth);
    int status = 0;
    star_field_image_ptr template_field = star_field_make_template(sky, status);
    star_field_image_ptr subject_field = star_field_make_subject(sky, subject, status);
    // ASSERT rather than EXPECT, since the lines below dereference both image pointers.
    ASSERT_EQ(status, 0);
    star_field_write_fits(*template_field, "template.fits", 16, status);
    star_field_write_fits(*subject_field, "subject.fits", 16, status);
    star_field_tan tan;
    tan.solved = c.template_solved;
    star_field_write_tan_wcs(*template_field, tan, "template.fits", status);
    // A bad solution: the subject's header as if the frame sat elsewhere.
    star_field_image header_of_subject = *subject_field;
    // Only this copy is moved, and the pixels are already written from subject_field. With a shift
    // of 20 the stars stay at the truth while the header claims a place 20 px further along x.
    header_of_subject.orientation.x_offset += c.header_shift;
    // The same tan object served the template, so the flag must be set again. Otherwise the
    // subject would take over the template's state and the cases with one nominal header would not
    // test that.
    tan.solved = c.subject_solved;
    star_field_write_tan_wcs(header_of_subject, tan, "subject.fits", status);
    ASSERT_EQ(status, 0);

    // Created before the run, so that the messages of a failed run can be shown in the assertion
    // below.
    error_recorder errors;
    orientation fitted;
    alignment_quality quality;
    image_ptr aligned = alignment_run("template.fits", "subject.fits", status, &fitted, &quality);
    // A refusal is a null image. The test ends here because there is then no orientation to
    // measure.
    if (c.expected == expect_run::refused) {
        EXPECT_EQ(aligned, nullptr) << c.label;
        return;
    }
    ASSERT_NE(aligned, nullptr) << c.label << ": " << (errors.messages().empty() ? "" : errors.messages().back());
    // The braces fill the orientation by position, so their order has to follow the members of
    // star_field_orientation: offsets, rotation, mirroring, scale.
    const double error = star_field_worst_mapping_error(
        SIZE, SIZE, truth, {fitted.x_offset, fitted.y_offset, fitted.rotation, fitted.mirrored, fitted.scale});
    std::cout << c.label << ": worst error " << error << " px, " << (quality.wcs_only ? "WCS alone" : "star fit")
              << ", star fit to WCS " << quality.wcs_difference << " px\n";
    EXPECT_EQ(quality.wcs_only, c.expected == expect_run::wcs_only);
    EXPECT_EQ(fitted.mirrored, c.mirrored);
    // This holds for the bad solution too. A run that followed a header 20 px off would miss the
    // limit by far, so passing shows that the stars decided.
    EXPECT_LE(error, 0.5);
    // Needs both a star fit and a true header: only then do two independent results exist that
    // ought to agree.
    if (c.expected == expect_run::star_fit && c.header_shift == 0.0) {
        EXPECT_LT(quality.wcs_difference, 1.0);
    }
    // The fit lies at the truth and the header 20 px away, so the reported difference has to fall
    // between 19 and 21. The sign of the shift is dropped because the difference is a distance.
    if (c.header_shift != 0.0) {
        EXPECT_NEAR(quality.wcs_difference, std::abs(c.header_shift), 1.0);
    }
}

// The pairs with two stars show the rule best: with both headers solved the run goes by the WCS
// alone, and with either one nominal it is refused. The rotated, scaled and mirrored pair checks
// that the WCS route carries more than a shift.
INSTANTIATE_TEST_SUITE_P(
    generated, wcs_alignment_run,
    testing::Values(
        wcs_case{"rich field, both solved", 300, true, true, 2.0, 1.0, false, 0.0, expect_run::star_fit},
        wcs_case{"rich field, a bad solution", 300, true, true, 2.0, 1.0, false, 20.0, expect_run::star_fit},
        wcs_case{"twenty faint stars, both solved", 20, true, true, 2.0, 1.0, false, 0.0, expect_run::wcs_only},
        wcs_case{"two stars, both solved", 2, true, true, 2.0, 1.0, false, 0.0, expect_run::wcs_only},
        wcs_case{"no stars, both solved", 0, true, true, -40.0, 1.0, false, 0.0, expect_run::wcs_only},
        wcs_case{"two stars, solved, scaled and mirrored", 2, true, true, 100.0, 1.3, true, 0.0,
                 expect_run::wcs_only},
        wcs_case{"two stars, nominal subject", 2, true, false, 2.0, 1.0, false, 0.0, expect_run::refused},
        wcs_case{"two stars, nominal template", 2, false, true, 2.0, 1.0, false, 0.0, expect_run::refused}));

// ---- The headers' WCS refined on the stars --------------------------------

// A pair whose stars make no triangle match (the three pattern stars of each
// frame are not the same three: the subject is moved 300 px off the
// template), while many stars lie where the subject's slightly wrong solution
// puts them: the run starts from the solutions, refines them on the stars,
// and so comes closer to the truth than the solutions are. verbose keeps the
// run's report, which says where the orientation came from.
struct refined_case {
    const char* label;
    int stars;
    double header_shift;  // pixels the subject's solution is off the truth
    bool refined;         // false: the stars are too few, the solutions are taken alone
    const char* report;   // the report's line of what the stars said
};

class wcs_refined_run : public testing::TestWithParam<refined_case>, protected quiet_working_folder {};

void PrintTo(const refined_case& c, std::ostream* out) { *out << c.label; }

TEST_P(wcs_refined_run, refines_the_solutions_on_the_stars_and_says_so) {
    const refined_case& c = GetParam();
    std::string text = quiet_config_text(folder.slash(), folder.slash());
    // Each search text spans the line break between a setting's name and its value, so only the
    // intended value is changed. The assertion guards the replace, which throws when given npos as
    // its position.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"(var MAIN_VERBOSE)\nFALSE",
                                                                         "(var MAIN_VERBOSE)\nTRUE"},
                                   {"USED FOR PATTERN RECOGNITION\n20\n", "USED FOR PATTERN RECOGNITION\n3\n"}}) {
        ASSERT_NE(text.find(from), std::string::npos) << from;
        text.replace(text.find(from), from.size(), to);
    }
    write_text_file(folder.path() / "tarvelox.config", text);
    // Comes after the write, so that settings read from here on are taken from the changed file.
    config_reset();

    star_field_params sky;
    sky.width = sky.height = SIZE;
    sky.star_count = c.stars;
    sky.seed = 61;
    star_field_subject_params subject;
    subject.noise_seed = 62;
    // The shift of 300 px out of 1024 leaves well over half of the width common to both frames,
    // enough for shared stars although the brightest ones differ.
    const star_field_orientation truth = star_field_about_centre(SIZE, SIZE, 1.5 * PI / 180.0, 300.0, 35.0);
    star_field_set_orientation(subject, truth);
    int status = 0;
    star_field_image_ptr template_field = star_field_make_template(sky, status);
    star_field_image_ptr subject_field = star_field_make_subject(sky, subject, status);
    ASSERT_EQ(status, 0);
    star_field_write_fits(*template_field, "template.fits", 16, status);
    star_field_write_fits(*subject_field, "subject.fits", 16, status);
    star_field_tan tan;
    star_field_write_tan_wcs(*template_field, tan, "template.fits", status);
    star_field_image header_of_subject = *subject_field;
    header_of_subject.orientation.x_offset += c.header_shift;
    star_field_write_tan_wcs(header_of_subject, tan, "subject.fits", status);
    ASSERT_EQ(status, 0);

    error_recorder errors;
    orientation fitted;
    alignment_quality quality;
    image_ptr aligned = alignment_run("template.fits", "subject.fits", status, &fitted, &quality);
    ASSERT_NE(aligned, nullptr) << (errors.messages().empty() ? "" : errors.messages().back());
    const double error = star_field_worst_mapping_error(
        SIZE, SIZE, truth, {fitted.x_offset, fitted.y_offset, fitted.rotation, fitted.mirrored, fitted.scale});
    const std::string log = read_text_file(folder.path() / "tarvelox.log");
    EXPECT_EQ(quality.refined_from_wcs, c.refined);
    EXPECT_EQ(quality.wcs_only, !c.refined);
    EXPECT_NE(log.find(c.report), std::string::npos) << log;
    EXPECT_EQ(log.find("Confirmed by 0 of 0"), std::string::npos) << log;
    if (c.refined) {
        // The stars, not the solutions: the error left is the centres', and
        // the solutions' own error is what the fit moved from them.
        EXPECT_LE(error, 0.3);
        // The fit should end at the truth, so what it moved from the header is the header's own
        // 1.5 px error, here allowed to be 1.2 to 1.8.
        EXPECT_NEAR(quality.wcs_difference, c.header_shift, 0.3);
        EXPECT_GE(quality.confirmed, 10);
        // No triangle matches together with at least 10 confirmed stars shows that the orientation
        // started from the headers and not from the pattern search.
        EXPECT_EQ(quality.matches, 0);
        EXPECT_NE(log.find("Orientation derived from the headers' WCS, refined on the stars:"), std::string::npos);
    } else {
        // Here the error has to be present: 1.5 px within 0.3 shows that the solution was used
        // unchanged. The colon right after WCS in the next search keeps it from matching the line
        // of a refined run.
        EXPECT_NEAR(error, c.header_shift, 0.3);
        EXPECT_NE(log.find("Orientation derived from the headers' WCS:"), std::string::npos);
    }
}

// The first report text stops after "1." so that the decimals of the printed distance may vary.
// Both cases have the same 1.5 px error, and only the number of stars decides between refining and
// taking the header as it is.
INSTANTIATE_TEST_SUITE_P(
    generated, wcs_refined_run,
    testing::Values(refined_case{"a rich field, the subject's solution 1.5 px off", 150, 1.5, true,
                                 "refined from the headers' WCS (1."},
                    refined_case{"two stars, the subject's solution 1.5 px off", 2, 1.5, false,
                                 "Not confirmed by the stars: too few match; the headers' WCS is taken as it is"}));

}  // namespace
