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
#include "image/import.h"
#include "shell/config.h"
#include "support/real_observations.h"
#include "support/tan_wcs.h"
#include "support/temp_folder.h"

namespace {

std::array<double, 2> to_template(const orientation& o, double xs, double ys) {
    return {xs * std::cos(o.rotation) + ys * std::sin(o.rotation) - o.x_offset,
            -xs * std::sin(o.rotation) + ys * std::cos(o.rotation) - o.y_offset};
}

struct real_pair_case {
    const char* label;
    const char* template_name;  // relative to the folder of real observations
    const char* subject_name;
    bool truth_from_wcs;     // the two headers' WCS give the truth
    orientation measured;    // otherwise: the orientation measured in PROVENANCE.txt
    bool must_align;         // false: a clear failure is also an acceptable outcome
};

void PrintTo(const real_pair_case& c, std::ostream* out) { *out << c.label; }

// Whole-pixel peaks and the simplex's stopping size (0.2 px, 0.001 rad about
// the frame's corner) bound the accuracy: within 1 px at the centre of the
// frame and 1.5 px anywhere on it, rotation within 0.002 rad.
constexpr double CENTRE_TOLERANCE = 1.0;
constexpr double FRAME_TOLERANCE = 1.5;
constexpr double ROTATION_TOLERANCE = 0.002;

// The run's own messages for a pair it cannot align.
const std::array<const char*, 3> RUN_FAILURE_STARTS = {
    "Error: Less than three stars could be identified in the image",
    "Error: Attempted pattern recognition to match two images together, but no match was found.",
    "alignment_fit: No match between two star fields could be found."};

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
    image_ptr subject = import_fits(c.subject_name);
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
    double frame_error = 0;
    for (double xs : {0.0, right})
        for (double ys : {0.0, bottom}) frame_error = std::max(frame_error, mapping_error(xs, ys));
    const std::array<double, 2> origin = truth(0, 0), along_x = truth(right, 0);
    const double true_rotation = -std::atan2(along_x[1] - origin[1], along_x[0] - origin[0]);
    std::cout << c.label << ": X=" << fitted.x_offset << " Y=" << fitted.y_offset << " rotation=" << fitted.rotation
              << "; true rotation " << true_rotation << "; mapping error " << centre_error << " px at the centre, "
              << frame_error << " px at worst corner\n";
    EXPECT_LE(centre_error, CENTRE_TOLERANCE);
    EXPECT_LE(frame_error, FRAME_TOLERANCE);
    EXPECT_LE(std::abs(fitted.rotation - true_rotation), ROTATION_TOLERANCE);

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
    EXPECT_LE(median_displacement, FRAME_TOLERANCE);
}

// Truths: PDS 110 from the two frames' WCS (the shift is about (-2.6, 2.7) px,
// no rotation); M27 and M13 measured (PROVENANCE.txt) as the shift that takes
// a subject pixel onto the template, (27.4, -14.4) and (46, -4) px.
INSTANTIATE_TEST_SUITE_P(
    real, real_alignment,
    testing::Values(real_pair_case{"PDS 110, two nights", "pds110-lco-ogg/ogg0m404-kb82-20170815-1159-e91.sci.fits",
                                   "pds110-lco-ogg/ogg0m404-kb82-20170816-0339-e91.sci.fits", true, {}, true},
                    real_pair_case{"M27, frames 1069 and 1283", "als-m27-zwo/Light_1069.fits",
                                   "als-m27-zwo/Light_1283.fits", false, {-27.4, 14.4, 0.0}, true},
                    real_pair_case{"M13, frames 1 and 5", "m13-orion-seq/M13_blue_0001.fits",
                                   "m13-orion-seq/M13_blue_0005.fits", false, {-46.0, 4.0, 0.0}, false}));

}  // namespace
