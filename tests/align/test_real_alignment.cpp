// SPDX-License-Identifier: GPL-3.0-or-later
// Acceptance: the alignment run on real pairs of observations. Each pair either
// aligns to within a stated tolerance of its independently measured orientation,
// or fails with one of the run's own messages; none may report a wrong
// alignment as a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "align/source_list.h"
#include "core/config.h"
#include "image/import.h"
#include "support/configured_settings.h"
#include "support/real_observations.h"
#include "support/tan_wcs.h"
#include "support/temp_folder.h"

namespace {

std::array<double, 2> to_template(const orientation& o, double xs, double ys) {
    const pixel_point at = template_point_of(o, {xs, ys});
    return {at.x, at.y};
}

struct real_pair_case {
    const char* label;
    const char* template_name;  // relative to the folder of real observations
    const char* subject_name;
    bool truth_from_wcs;     // the two headers' WCS give the truth
    orientation measured;    // otherwise: the orientation measured independently
    bool must_align;         // false: a clear failure is also an acceptable outcome
    double frame_tolerance;  // pixels: the worst mapping error at a corner of the frame
    // Pixels: the median displacement of the stars' box centroids between the
    // aligned template and the subject, which the two frames' seeing moves
    // too; 0 for the frame tolerance.
    double star_tolerance = 0.0;
};

void PrintTo(const real_pair_case& c, std::ostream* out) { *out << c.label; }

// Tolerances, with modest headroom over what refined centres and the least-
// squares fit on every agreeing star reach:
// - PDS 110 is judged by the WCS of its headers, themselves good to about
//   0.4 px at the corners; the fit comes within 0.56 px of them there, so
//   0.7 px.
//   The same pairs judged by an independent fit of some 220 star centroids
//   (1-sigma 0.02 px at a corner, and nearer the WCS than the headers are to
//   each other) come within 0.12 px: the headers' WCS is what is off, so
//   against the stars 0.3 px (the box centroids of stars in the resampled
//   template, moved by the two nights' seeing, keep the 0.7 px).
// - M27 is judged by an independent fit of star centroids; the fit comes
//   within 0.27 px of it at the corners, so 0.35 px.
// - M13's stars are faint: a rigid fit of some 35 of them, found down to
//   3 sigma, fixes a corner only to 0.7 to 1.1 px (its 1-sigma), so 3 px.
//   Frames 2 and 3 were once aligned with a scale that the few stars did not
//   need, 3.1 px off at a corner: they may be refused, not aligned so.
// A rotation error alone moves the corners by it times the half-diagonal of
// the frame, so the rotation is held to the frame tolerance over that.
constexpr double PDS_TOLERANCE = 0.7;
constexpr double PDS_STARS_TOLERANCE = 0.3;
constexpr double M27_TOLERANCE = 0.35;
constexpr double M13_TOLERANCE = 3.0;

// The run's own messages for a pair it cannot align or refuses.
const std::array<const char*, 4> RUN_FAILURE_STARTS = {
    "Error: Less than three stars could be identified in the image",
    "Error: Attempted pattern recognition to match two images together, but no match was found.",
    "alignment_fit: No match between two star fields could be found.",
    "Error: The alignment found could not be confirmed: "};

// Flux-weighted centre of the 9 x 9 box around (cx, cy) above the sky level;
// nothing when the box leaves the image or holds a blank.
std::optional<std::array<double, 2>> box_centroid(const image_record& image, int cx, int cy, double sky) {
    double sum = 0, sum_x = 0, sum_y = 0;
    for (int y = cy - 4; y <= cy + 4; ++y) {
        for (int x = cx - 4; x <= cx + 4; ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) return std::nullopt;
            const std::int32_t value = image.at(x, y);
            if (value == BLANK_VALUE) return std::nullopt;
            const double weight = std::max(0.0, value - sky);
            sum += weight;
            sum_x += weight * x;
            sum_y += weight * y;
        }
    }
    if (sum <= 0) return std::nullopt;
    return std::array<double, 2>{sum_x / sum, sum_y / sum};
}

class real_alignment : public testing::TestWithParam<real_pair_case> {
protected:
    void SetUp() override {
        data = real_observations_folder();
        if (data.empty()) GTEST_SKIP() << "no real observations (../shared/data/real) next to the project";
        const real_pair_case& c = GetParam();
        if (!std::filesystem::exists(data / c.template_name) || !std::filesystem::exists(data / c.subject_name))
            GTEST_SKIP() << c.label << " is not among the real observations";
        config_reset();
        std::string text = canonical_config_text(data.string() + "/", folder.slash());
        const std::string warnings = "(var DISPLAY_WARNINGS)\nTRUE";
        text.replace(text.find(warnings), warnings.size(), "(var DISPLAY_WARNINGS)\nFALSE");
        write_text_file(folder.path() / "tarvelox.config", text);
        here = std::make_unique<working_folder>(folder.path());
    }
    void TearDown() override {
        here.reset();
        config_reset();
    }

    std::filesystem::path data;
    temp_folder folder;
    std::unique_ptr<working_folder> here;
};

TEST_P(real_alignment, aligns_within_tolerance_of_the_measured_truth_or_fails_with_a_clear_message) {
    const real_pair_case& c = GetParam();
    error_recorder errors;
    int status = 0;
    orientation fitted;
    image_ptr aligned = alignment_run(c.template_name, c.subject_name, status, &fitted);
    if (aligned == nullptr) {
        EXPECT_FALSE(c.must_align) << c.label << " did not align";
        EXPECT_EQ(status, 1);
        ASSERT_FALSE(errors.messages().empty()) << "a failure without a message";
        const std::string& message = errors.messages().back();
        EXPECT_TRUE(std::any_of(RUN_FAILURE_STARTS.begin(), RUN_FAILURE_STARTS.end(),
                                [&](const char* start) { return message.rfind(start, 0) == 0; }))
            << message;
        std::cout << c.label << ": fails with " << message;
        return;
    }
    ASSERT_EQ(status, 0);
    image_ptr subject = import_fits(c.subject_name, import_settings_of(configured_settings()));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(aligned->width, subject->width);
    EXPECT_EQ(aligned->height, subject->height);

    std::optional<tan_wcs> template_wcs, subject_wcs;
    if (c.truth_from_wcs) {
        template_wcs = read_tan_wcs(data / c.template_name);
        subject_wcs = read_tan_wcs(data / c.subject_name);
        ASSERT_TRUE(template_wcs && subject_wcs) << "no WCS in " << c.label;
    }
    auto truth = [&](double xs, double ys) {
        if (c.truth_from_wcs) return subject_to_template(*template_wcs, *subject_wcs, xs, ys);
        return to_template(c.measured, xs, ys);
    };
    auto mapping_error = [&](double xs, double ys) {
        const std::array<double, 2> expected = truth(xs, ys), got = to_template(fitted, xs, ys);
        return std::hypot(got[0] - expected[0], got[1] - expected[1]);
    };
    const double right = subject->width - 1, bottom = subject->height - 1;
    const double centre_error = mapping_error(right / 2, bottom / 2);
    // The mapping error is affine in the pixel, so its worst lies at a corner.
    double frame_error = 0;
    for (double xs : {0.0, right})
        for (double ys : {0.0, bottom}) frame_error = std::max(frame_error, mapping_error(xs, ys));
    const std::array<double, 2> origin = truth(0, 0), along_x = truth(right, 0);
    const double true_rotation = -std::atan2(along_x[1] - origin[1], along_x[0] - origin[0]);
    const double rotation_tolerance = c.frame_tolerance / (std::hypot(right, bottom) / 2);
    std::cout << c.label << ": X=" << fitted.x_offset << " Y=" << fitted.y_offset << " rotation=" << fitted.rotation
              << "; true rotation " << true_rotation << "; mapping error " << centre_error << " px at the centre, "
              << frame_error << " px at worst corner\n";
    EXPECT_FALSE(fitted.mirrored);
    EXPECT_LE(frame_error, c.frame_tolerance);
    EXPECT_LE(std::abs(fitted.rotation - true_rotation), rotation_tolerance);

    // The subject's stars stand in the aligned template where the subject has
    // them (the light of its brightest unsaturated stars, centred the same way).
    source_list_ptr stars = source_extract(*subject, 40);
    std::vector<double> distances;
    for (int i = 0; i < stars->count; ++i) {
        auto in_subject = box_centroid(*subject, stars->x[i], stars->y[i], subject->lower_decile);
        auto in_aligned = box_centroid(*aligned, stars->x[i], stars->y[i], aligned->lower_decile);
        if (in_subject && in_aligned)
            distances.push_back(std::hypot((*in_subject)[0] - (*in_aligned)[0], (*in_subject)[1] - (*in_aligned)[1]));
    }
    ASSERT_GE(distances.size(), 10u);
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    const double median_displacement = distances[distances.size() / 2];
    std::cout << c.label << ": median star displacement " << median_displacement << " px over " << distances.size()
              << " stars\n";
    EXPECT_LE(median_displacement, c.star_tolerance > 0.0 ? c.star_tolerance : c.frame_tolerance);
}

// Truths (X, Y in pixels, rotation in radians): PDS 110 from the frames' WCS
// (a shift of about (-2.6, 2.7) px, no rotation) and from a star-centroid
// fit; M27 from a star-centroid fit; M13 from a fit of its faint stars
// (bench/real_pairs prints them all).
INSTANTIATE_TEST_SUITE_P(
    real, real_alignment,
    testing::Values(
        real_pair_case{"PDS 110, two nights", "pds110-lco-ogg/ogg0m404-kb82-20170815-1159-e91.sci.fits",
                       "pds110-lco-ogg/ogg0m404-kb82-20170816-0339-e91.sci.fits", true, {}, true, PDS_TOLERANCE},
        real_pair_case{"PDS 110, next frame, tile-compressed", "pds110-lco-ogg/ogg0m404-kb82-20170815-1159-e91.sci.fits",
                       "pds110-lco-ogg/ogg0m404-kb82-20170815-1160-e91.fits.fz", true, {}, true, PDS_TOLERANCE},
        real_pair_case{"PDS 110, two nights, by the stars", "pds110-lco-ogg/ogg0m404-kb82-20170815-1159-e91.sci.fits",
                       "pds110-lco-ogg/ogg0m404-kb82-20170816-0339-e91.sci.fits", false, {2.599, -2.443, 0.045e-3},
                       true, PDS_STARS_TOLERANCE, PDS_TOLERANCE},
        real_pair_case{"PDS 110, next frame, by the stars", "pds110-lco-ogg/ogg0m404-kb82-20170815-1159-e91.sci.fits",
                       "pds110-lco-ogg/ogg0m404-kb82-20170815-1160-e91.fits.fz", false, {0.039, -0.144, 0.036e-3},
                       true, PDS_STARS_TOLERANCE, PDS_TOLERANCE},
        real_pair_case{"M27, frames 1069 and 1114", "als-m27-zwo/Light_1069.fits", "als-m27-zwo/Light_1114.fits",
                       false, {-9.837, -2.809, 0.006e-3}, true, M27_TOLERANCE},
        real_pair_case{"M27, frames 1069 and 1254", "als-m27-zwo/Light_1069.fits", "als-m27-zwo/Light_1254.fits",
                       false, {-20.267, 18.412, 0.116e-3}, true, M27_TOLERANCE},
        real_pair_case{"M27, frames 1069 and 1283", "als-m27-zwo/Light_1069.fits", "als-m27-zwo/Light_1283.fits",
                       false, {-27.591, 14.356, 0.055e-3}, true, M27_TOLERANCE},
        real_pair_case{"M27, frames 1254 and 1264", "als-m27-zwo/Light_1254.fits", "als-m27-zwo/Light_1264.fits",
                       false, {-1.071, 1.323, -0.007e-3}, true, M27_TOLERANCE},
        real_pair_case{"M13, frames 1 and 2", "m13-orion-seq/M13_blue_0001.fits", "m13-orion-seq/M13_blue_0002.fits",
                       false, {-11.415, 0.308, 0.054e-3}, false, M13_TOLERANCE},
        real_pair_case{"M13, frames 1 and 3", "m13-orion-seq/M13_blue_0001.fits", "m13-orion-seq/M13_blue_0003.fits",
                       false, {-24.177, 3.063, 0.334e-3}, false, M13_TOLERANCE},
        real_pair_case{"M13, frames 1 and 4", "m13-orion-seq/M13_blue_0001.fits", "m13-orion-seq/M13_blue_0004.fits",
                       false, {-34.579, 3.004, 0.238e-3}, false, M13_TOLERANCE},
        real_pair_case{"M13, frames 1 and 5", "m13-orion-seq/M13_blue_0001.fits", "m13-orion-seq/M13_blue_0005.fits",
                       false, {-45.762, 2.090, 0.632e-3}, false, M13_TOLERANCE},
        real_pair_case{"M13, frames 2 and 3", "m13-orion-seq/M13_blue_0002.fits", "m13-orion-seq/M13_blue_0003.fits",
                       false, {-13.268, 3.582, -0.845e-3}, false, M13_TOLERANCE},
        real_pair_case{"M13, frames 3 and 2", "m13-orion-seq/M13_blue_0003.fits", "m13-orion-seq/M13_blue_0002.fits",
                       false, {13.265, -3.593, 0.845e-3}, false, M13_TOLERANCE}));

}  // namespace
