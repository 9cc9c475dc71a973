// SPDX-License-Identifier: GPL-3.0-or-later
// Checking an orientation against all stars: the least-squares orientation
// of paired stars, the agreement of two star lists under an orientation, and
// the rule that confirms or refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "align/alignment_attempt.h"
#include "align/orientation_check.h"

namespace {

// Builds star lists whose right answer is known and compares what the code finds with it.
// scattered draws subject positions, mapped carries them onto the template under a known
// orientation, and the fit has to return that orientation from index pairs. For the agreement
// tests a star_grid over the template stars is made first and handed to orientation_agree, whose
// counts and distances are then checked. agreement_judge gets agreements filled in by hand, so its
// verdicts do not depend on the earlier steps.
constexpr double PI = 3.14159265358979323846;

// Scattered points over a frame, the same for a seed.
star_positions scattered(int n, std::uint32_t seed, double width, double height) {
    star_positions stars;
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a value from 0 to just below 1, so the
        // coordinates stay below width - 1 and height - 1.
        return (state >> 8) / 16777216.0;
    };
    for (int i = 0; i < n; ++i) {
        stars.x.push_back(next() * (width - 1));
        stars.y.push_back(next() * (height - 1));
    }
    return stars;
}

// The template positions of subject stars under an orientation.
star_positions mapped(const orientation& o, const star_positions& subject) {
    star_positions t;
    for (int i = 0; i < subject.size(); ++i) {
        const pixel_point at = template_point_of(o, {subject.x[i], subject.y[i]});
        t.x.push_back(at.x);
        t.y.push_back(at.y);
    }
    return t;
}

// Used for both sides, this pairs star i of one list with star i of the other.
std::vector<int> first_indices(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

struct least_squares_case {
    const char* name;
    orientation truth;
};

class least_squares : public testing::TestWithParam<least_squares_case> {};

TEST_P(least_squares, recovers_the_orientation_of_exact_pairs) {
    const orientation truth = GetParam().truth;
    const star_positions subject = scattered(30, 5, 2048, 2048);
    const star_positions on_template = mapped(truth, subject);
    orientation start;
    start.mirrored = truth.mirrored;
    start.rotation = truth.rotation + 0.05;  // a start near the truth, as the fits give
    const orientation fit =
        orientation_least_squares(on_template, subject, first_indices(30), first_indices(30), start);
    EXPECT_NEAR(fit.x_offset, truth.x_offset, 1e-7);
    EXPECT_NEAR(fit.y_offset, truth.y_offset, 1e-7);
    // The angles are compared without wrapping, so the half turn has to come back as +pi and not
    // as -pi, although its start lies beyond pi. An error of 1e-10 radian moves a star 2048 px out
    // by 2e-7 px, about the size of the offset bounds.
    EXPECT_NEAR(fit.rotation, truth.rotation, 1e-10);
    EXPECT_EQ(fit.mirrored, truth.mirrored);
}

// The offset is taken away after the turn, so the half turn sends x to 2047 - x and lays the 2048
// pixel frame onto itself.
INSTANTIATE_TEST_SUITE_P(
    orientation_check, least_squares,
    testing::Values(least_squares_case{"shift", {12.25, -7.5, 0.0, false}},
                    least_squares_case{"turn", {-37.3, 21.6, 0.0349, false}},
                    least_squares_case{"half_turn", {-2047.0, -2047.0, PI, false}},
                    least_squares_case{"negative_turn", {300.0, -900.0, -2.0, false}},
                    least_squares_case{"mirrored", {-2047.0, 3.5, 0.02, true}}),
    [](const testing::TestParamInfo<least_squares_case>& info) { return std::string(info.param.name); });

TEST(orientation_check, identical_pairs_give_exactly_no_motion_and_too_few_pairs_keep_the_start) {
    const star_positions stars = scattered(40, 9, 1523, 1020);
    const orientation fit = orientation_least_squares(stars, stars, first_indices(40), first_indices(40), {});
    EXPECT_EQ(fit.x_offset, 0.0);
    EXPECT_EQ(fit.y_offset, 0.0);
    EXPECT_EQ(fit.rotation, 0.0);
    // 0.0 and -0.0 compare equal, so the sign is checked apart.
    EXPECT_FALSE(std::signbit(fit.x_offset) || std::signbit(fit.y_offset) || std::signbit(fit.rotation));

    const orientation start{5.0, 6.0, 0.1, false};
    // One pair fixes a shift but no rotation, so the start has to come back.
    const orientation kept = orientation_least_squares(stars, stars, {3}, {3}, start);
    EXPECT_EQ(kept.x_offset, 5.0);
    EXPECT_EQ(kept.rotation, 0.1);
}

TEST(orientation_check, a_poorly_known_centre_pulls_the_fit_less_than_a_well_known_one) {
    const orientation truth{-37.3, 21.6, 0.0349, false};
    star_positions subject = scattered(20, 7, 2048, 2048);
    star_positions on_template = mapped(truth, subject);
    on_template.x[19] += 3.0;  // one centre 3 px off
    const orientation unweighted =
        orientation_least_squares(on_template, subject, first_indices(20), first_indices(20), {});
    // Set only now, so that the fit above ran without precisions.
    subject.precision.assign(20, 50.0);
    on_template.precision.assign(20, 50.0);
    subject.precision[19] = on_template.precision[19] = 2.0;  // and known to be faint
    const orientation weighted =
        orientation_least_squares(on_template, subject, first_indices(20), first_indices(20), {});
    // 3 px on one star of 20 moves the mean x residual by 3 / 20 = 0.15 px. The bounds ask for a
    // clear pull without precisions and for hardly any with them.
    EXPECT_GT(std::abs(unweighted.x_offset - truth.x_offset), 0.05);
    EXPECT_LT(std::abs(weighted.x_offset - truth.x_offset), 0.01);
    EXPECT_LT(std::abs(weighted.rotation - truth.rotation), 1e-5);
}

TEST(orientation_check, agreement_counts_the_stars_that_land_on_a_star_within_the_overlap) {
    // Subject frame 1000 x 1000 moved 400 px right on the sky: subject x 0
    // is template x 400, so 60% of each frame is shared.
    const orientation truth{-400.0, 0.0, 0.0, false};
    star_positions subject = scattered(200, 3, 1000, 1000);
    star_positions on_template;
    int inside = 0;
    for (int i = 0; i < subject.size(); ++i) {
        const double x = subject.x[i] + 400.0, y = subject.y[i];
        // Such stars are missing from the template list but stay in the subject list, so the
        // indices of the two lists drift apart and the agreement has to leave these stars out of
        // its counts.
        if (x > 999.0) continue;
        ++inside;
        // Half a pixel of scatter, alternating in sign.
        on_template.x.push_back(x + (i % 2 ? 0.3 : -0.3));
        on_template.y.push_back(y + (i % 2 ? -0.4 : 0.4));
    }
    const star_grid grid(on_template, 2.0);
    const orientation_agreement agreement =
        orientation_agree(truth, on_template, grid, 1000, 1000, subject, 1000, 1000, 2.0);
    EXPECT_EQ(agreement.confirmed, inside);
    EXPECT_EQ(agreement.compared, inside);
    // The pairs are off by 0.3 and 0.4 px, which makes a distance of 0.5.
    EXPECT_NEAR(agreement.rms, 0.5, 1e-9);
    for (double d : agreement.distance) EXPECT_NEAR(d, 0.5, 1e-9);
    ASSERT_EQ(agreement.template_star.size(), static_cast<std::size_t>(inside));
    EXPECT_EQ(agreement.bright_compared, std::min(BRIGHT_STARS, inside));
    EXPECT_EQ(agreement.bright_confirmed, agreement.bright_compared);

    // A wrong orientation brings hardly any star together.
    const orientation wrong{-430.0, 17.0, 0.01, false};
    const orientation_agreement refused =
        orientation_agree(wrong, on_template, grid, 1000, 1000, subject, 1000, 1000, 2.0);
    // Chance brings a star within 2 px of one of about 120 template stars on 600 x 1000 px in 120
    // * 12.6 / 600000, or 0.25%, of cases, far below the tenth allowed.
    EXPECT_LT(refused.confirmed, inside / 10);
    EXPECT_LT(refused.bright_confirmed, BRIGHT_STARS / 10);
}

TEST(orientation_check, a_template_star_pairs_with_the_closer_of_two_subject_stars) {
    star_positions template_stars{{100.0}, {100.0}, {}};
    // Both lie within the radius, at 1.5 and 0.4 px, and the farther one is listed first, so
    // keeping the first comer would fail.
    star_positions subject{{101.5, 100.4}, {100.0, 100.0}, {}};
    const star_grid grid(template_stars, 2.0);
    const orientation_agreement agreement =
        orientation_agree({}, template_stars, grid, 200, 200, subject, 200, 200, 2.0);
    ASSERT_EQ(agreement.confirmed, 1);
    EXPECT_EQ(agreement.subject_star[0], 1);
    EXPECT_NEAR(agreement.rms, 0.4, 1e-12);
}

using verdict = agreement_verdict;

struct confirm_case {
    const char* name;
    int confirmed, compared, template_stars;
    double rms;
    verdict expected;
    int bright_confirmed = 0, bright_compared = 50;
};

class confirm_rule : public testing::TestWithParam<confirm_case> {};

TEST_P(confirm_rule, confirms_only_agreement_beyond_chance_that_is_close) {
    const confirm_case& c = GetParam();
    orientation_agreement agreement;
    agreement.confirmed = c.confirmed;
    agreement.compared = c.compared;
    agreement.rms = c.rms;
    agreement.bright_confirmed = c.bright_confirmed;
    agreement.bright_compared = c.bright_compared;
    // A 2048 x 2048 frame and a radius of 3 px.
    EXPECT_EQ(agreement_judge(agreement, c.template_stars, 2048, 2048, 3.0), c.expected);
}

// A circle of 3 px covers 28.3 of the frame's 4194304 pixels. With 40000 template stars a subject
// star meets one by chance in 27% of cases, or 54 of 200, so 60 prove little; with 500 stars
// chance gives less than one of 212. The case below a fifth has 30 of 200 and 8 of 50 bright
// stars, 15% and 16%, while 38 of 223 is no better but comes with 33 of 50 bright ones.
INSTANTIATE_TEST_SUITE_P(
    orientation_check, confirm_rule,
    testing::Values(confirm_case{"most_stars_agree", 180, 200, 200, 0.3, verdict::confirmed},
                    confirm_case{"a_small_overlap_agrees", 50, 60, 500, 0.4, verdict::confirmed},
                    confirm_case{"sparse_field_of_five", 5, 5, 5, 0.2, verdict::confirmed},
                    confirm_case{"only_the_triangle", 3, 3, 3, 0.1, verdict::too_few_stars},
                    confirm_case{"four_of_four_may_be_chance", 4, 4, 4, 0.1, verdict::too_few_stars},
                    confirm_case{"the_triangle_and_chance", 7, 212, 500, 0.8, verdict::few_agree},
                    confirm_case{"a_fifth_is_not_reached", 30, 200, 200, 0.3, verdict::few_agree, 8},
                    confirm_case{"most_bright_stars_agree_among_faint_noise", 38, 223, 500, 0.3, verdict::confirmed,
                                 33},
                    confirm_case{"agreeing_stars_scatter", 150, 200, 200, 1.5, verdict::scattered},
                    confirm_case{"dense_field_chance", 60, 200, 40000, 0.5, verdict::too_few_stars}),
    [](const testing::TestParamInfo<confirm_case>& info) { return std::string(info.param.name); });

}  // namespace
