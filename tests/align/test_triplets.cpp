// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "align/source_list.h"
#include "align/triplets.h"
#include "core/config.h"
#include "support/synthetic_stars.h"
#include "support/temp_folder.h"

namespace {

// Both messages are compared as whole strings, trailing newline included, with all that
// error_recorder collected, so a change of wording or a second message fails the tests that use
// them.
const char* const TOO_FEW_STARS =
    "Error: Less than three stars could be identified in the image, so pattern recognition is not possible. "
    "Could not match images together.\n";
const char* const NO_MATCH =
    "Error: Attempted pattern recognition to match two images together, but no match was found. Maybe images "
    "aren't of the same object?\n";

// Whole pixels, so side lengths worked out by hand carry no rounding from the positions
// themselves.
struct point {
    int x, y;
};

// A source list holding the points in the order given, brightest first
// unless brightness says otherwise.
source_list sources_at(const std::vector<point>& points, std::vector<int> brightness = {}) {
    source_list list(static_cast<int>(points.size()));
    // The capacity is the number of points, so raising count to it marks the whole list as filled
    // before the loop writes the entries.
    list.count = list.capacity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        list.x[i] = points[i].x;
        list.y[i] = points[i].y;
        // The default falls by one per point, 60000, 59999 and so on, which gives a ranked list
        // without ties. A brightness vector that is not empty must have an entry for each point.
        list.brightness[i] = brightness.empty() ? 60000 - static_cast<int>(i) : brightness[i];
    }
    return list;
}

// (bin, template index, subject index) of each match.
using match = std::array<int, 3>;

// A null list, which is how triplets_match reports failure, becomes an empty vector, so callers
// can compare a failed match with an empty expectation without a branch.
std::vector<match> matches_of(const triplet_match_list* list) {
    std::vector<match> all;
    if (list == nullptr) return all;
    for (int m = 0; m < list->count; ++m)
        all.push_back({list->bin[m], list->template_index[m], list->subject_index[m]});
    return all;
}

// Length in pixels of the side from apex to second vertex of triplet i. The bin stores indexes
// into a source list, so s must be the list its catalogue was built from.
double apex_second(const source_list& s, const triplet_bin& bin, int i) {
    return std::hypot(double(s.x[bin.second[i]]) - s.x[bin.apex[i]], double(s.y[bin.second[i]]) - s.y[bin.apex[i]]);
}

// The matching exactly as it reads: every subject triplet against every
// template triplet of its bin.
std::vector<match> straightforward_matches(const triplet_catalogue& templ, const triplet_catalogue& subject,
                                           const source_list& template_sources, const source_list& subject_sources,
                                           int* unique_candidates = nullptr) {
    // This is the slow reference for triplets_match. It walks the bins in order and the subject
    // triplets in order within each bin, so the result can be compared with the real list element
    // by element.
    std::vector<match> all;
    if (unique_candidates) *unique_candidates = 0;
    for (int b = 0; b < ANGLE_BINS; ++b) {
        const triplet_bin& sb = subject.bins[b];
        const triplet_bin& tb = templ.bins[b];
        for (int s = 0; s < sb.count; ++s) {
            // found holds the latest candidate, which identifies the match only when candidates
            // ends at exactly 1.
            int candidates = 0, found = -1;
            for (int t = 0; t < tb.count; ++t) {
                // Each squared difference is divided by the sum of the two squared tolerances, and
                // the two quotients are added. With ratios 1.5 and 1.512, tolerances of 0.01 and
                // equal angles, this is 0.000144 / 0.0002 = 0.72, a candidate; a ratio of 1.516
                // gives 1.28, which is none.
                const double chi = (tb.ratio[t] - sb.ratio[s]) * (tb.ratio[t] - sb.ratio[s]) /
                                       (sb.ratio_tolerance[s] * sb.ratio_tolerance[s] +
                                        tb.ratio_tolerance[t] * tb.ratio_tolerance[t]) +
                                   (tb.angle[t] - sb.angle[s]) * (tb.angle[t] - sb.angle[s]) /
                                       (sb.angle_tolerance[s] * sb.angle_tolerance[s] +
                                        tb.angle_tolerance[t] * tb.angle_tolerance[t]);
                if (chi < 1) ++candidates, found = t;
            }
            // An ambiguous subject triplet is dropped altogether; the smallest chi does not decide
            // between rivals.
            if (candidates != 1) continue;
            // Counted before the size test, so a caller can tell triangles that differ only in
            // size from triangles that do not agree at all.
            if (unique_candidates) ++*unique_candidates;
            const double m = apex_second(subject_sources, sb, s) / apex_second(template_sources, tb, found);
            // The lower limit is 1 / 1.01, so swapping template and subject does not change the
            // verdict. Both limits are excluded: sides of 101 and 100 give exactly 1.01 and are
            // refused. A zero side gives 0, infinity or NaN, and each of these fails the
            // comparison too.
            if (m > 0.9900990099009901 && m < 1.01) all.push_back({b, found, s});
        }
    }
    return all;
}

TEST(triplets_build, three_stars_give_one_triplet) {
    // Sides 30 (i-j), 50 (j-k) and 40 (i-k): the apex is i, opposite j-k.
    source_list sources = sources_at({{110, 110}, {140, 110}, {110, 150}});
    int status = 0;
    triplet_catalogue_ptr catalogue = triplets_build(image_record{}, sources, 3, status);
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(catalogue->count, 1);
    // Directions atan2(Δx, Δy): i→j is (30, 0), π/2; i→k is (0, 40), 0.
    const double angle = std::numbers::pi / 2;
    const int bin = 8;  // a quarter of the circle
    for (int b = 0; b < ANGLE_BINS; ++b) EXPECT_EQ(catalogue->bins[b].count, b == bin ? 1 : 0) << b;
    const triplet t = triplet_bin_get(catalogue->bins[bin], 0);
    EXPECT_EQ(t.apex, 0);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(t.third, 2);
    // The angle is the direction to the second vertex less the direction to the third, π/2 - 0.
    // One bin spans 2π/32, so π/2 falls at the start of bin 8.
    EXPECT_LE(std::abs(t.angle - angle), 1e-15);
    EXPECT_LE(std::abs(t.ratio - 4.0 / 3.0), 1e-15);
    // One pixel of error on each side, taken relative to its length and added in quadrature:
    // √(1/900 + 1/1600) = 1/24, times the ratio 4/3 gives about 0.0556.
    EXPECT_LE(std::abs(t.ratio_tolerance - std::sqrt(1.0 / 900 + 1.0 / 1600) * 4.0 / 3.0), 1e-15);
    // A pixel seen from 30 and from 40 pixels away spans about 0.0333 and 0.0250 radians; in
    // quadrature that is about 0.0417.
    EXPECT_LE(std::abs(t.angle_tolerance - std::hypot(std::atan(1.0 / 30), std::atan(1.0 / 40))), 1e-15);
}

TEST(triplets_build, the_apex_angle_is_signed) {
    // The same triangle mirrored: second and third swap sides of the apex.
    source_list mirrored = sources_at({{110, 110}, {80, 110}, {110, 150}});
    int status = 0;
    triplet_catalogue_ptr catalogue = triplets_build(image_record{}, mirrored, 0, status);
    ASSERT_NE(catalogue, nullptr);
    const int bin = 24;  // three quarters of the circle
    ASSERT_EQ(catalogue->bins[bin].count, 1);
    // The second vertex now lies at (-30, 0) from the apex, direction -π/2, and the difference is
    // wrapped into the circle as 3π/2. An unsigned angle would put both triangles in bin 8 and let
    // a mirrored triangle match.
    EXPECT_LE(std::abs(catalogue->bins[bin].angle[0] - 3 * std::numbers::pi / 2), 1e-15);
}

// apex, second and third are the expected indexes into points. An empty brightness means the list
// is ranked in the order given.
struct apex_case {
    const char* name;
    std::vector<point> points;  // i, j, k
    std::vector<int> brightness;
    int apex, second, third;
};

class apex_rules : public testing::TestWithParam<apex_case> {};

// Checks the rules twice, on triplet_form directly and on what triplets_build stores, so the
// catalogue cannot reorder the vertices unnoticed.
TEST_P(apex_rules, name_the_vertices_in_rule_order) {
    const apex_case& c = GetParam();
    source_list sources = sources_at(c.points, c.brightness);
    const triplet t = triplet_form(sources, 0, 1, 2);
    EXPECT_EQ(t.apex, c.apex);
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(t.third, c.third);
    int status = 0;
    triplet_catalogue_ptr catalogue = triplets_build(image_record{}, sources, 3, status);
    ASSERT_NE(catalogue, nullptr);
    // The angle of the directly formed triplet selects the bin, and the count is asserted before
    // entry 0 is read.
    const triplet_bin& bin = catalogue->bins[triplet_angle_bin(t.angle)];
    ASSERT_EQ(bin.count, 1);
    EXPECT_EQ(bin.apex[0], c.apex);
    EXPECT_EQ(bin.second[0], c.second);
    EXPECT_EQ(bin.third[0], c.third);
}

// The apex is the vertex opposite the longest side: k for i-j, i for j-k, j for i-k. In longest_ij
// the sides are 60, 36.1 and 36.1, so k is the apex. The tie cases fix the precedence as i-j, then
// j-k, then i-k, the later one winning. The other two vertices keep index order unless the later
// one is strictly brighter.
INSTANTIATE_TEST_SUITE_P(
    align, apex_rules,
    testing::Values(
        apex_case{"longest_ij", {{100, 100}, {160, 100}, {130, 120}}, {}, 2, 0, 1},
        apex_case{"longest_jk", {{100, 100}, {120, 100}, {100, 150}}, {}, 0, 1, 2},
        apex_case{"longest_ik", {{100, 100}, {110, 130}, {100, 150}}, {}, 1, 0, 2},
        // Sides of 10, 10 and √80 in each tie: the tie goes to the later rule.
        apex_case{"tie_ij_ik_gives_j", {{100, 100}, {110, 100}, {106, 108}}, {}, 1, 0, 2},
        apex_case{"tie_ij_jk_gives_i", {{110, 100}, {100, 100}, {106, 108}}, {}, 0, 1, 2},
        apex_case{"tie_jk_ik_gives_j", {{110, 100}, {106, 108}, {100, 100}}, {}, 1, 0, 2},
        // A list that is not ranked: the brighter of the two others comes second.
        apex_case{"fainter_second_swapped", {{100, 100}, {120, 100}, {100, 150}}, {500, 300, 400}, 0, 2, 1},
        apex_case{"equal_brightness_kept", {{100, 100}, {120, 100}, {100, 150}}, {500, 300, 300}, 0, 1, 2}),
    [](const testing::TestParamInfo<apex_case>& info) { return std::string(info.param.name); });

struct star_count_case {
    int count;
    int max_stars;
    int triplets;  // 0: the build fails
};

class triplets_build_star_count : public testing::TestWithParam<star_count_case> {};

TEST_P(triplets_build_star_count, uses_the_first_max_stars_or_fails_below_three) {
    const star_count_case& c = GetParam();
    std::vector<point> points;
    // The steps of 37 keep every x different, so no side has zero length and each ratio is finite.
    // The quadratic term folded at 211 scatters y; star 5 lands at (285, 214).
    for (int i = 0; i < c.count; ++i) points.push_back({100 + 37 * i, 100 + (i * i * 13) % 211});
    source_list sources = sources_at(points);
    // Constructed before the build, so that it is in place when the message is reported.
    error_recorder errors;
    int status = 0;
    triplet_catalogue_ptr catalogue = triplets_build(image_record{}, sources, c.max_stars, status);
    if (c.triplets == 0) {
        EXPECT_EQ(catalogue, nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(errors.messages(), std::vector<std::string>{TOO_FEW_STARS});
        return;
    }
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(errors.messages().empty());
    EXPECT_EQ(catalogue->count, c.triplets);
    // Every triplet sits in the bin of its angle; within a bin they stand in
    // the order i < j < k in which they were formed.
    int total = 0;
    for (int b = 0; b < ANGLE_BINS; ++b) {
        const triplet_bin& bin = catalogue->bins[b];
        total += bin.count;
        // Lower than any real set of indexes, so the first triplet of a bin passes the order
        // check. It starts afresh for each bin because order is promised only within one.
        std::array<int, 3> previous{-1, -1, -1};
        for (int t = 0; t < bin.count; ++t) {
            EXPECT_EQ(triplet_angle_bin(bin.angle[t]), b);
            EXPECT_GE(bin.ratio[t], 1.0);
            std::array<int, 3> vertices{bin.apex[t], bin.second[t], bin.third[t]};
            // Sorting undoes the naming by apex, second and third and recovers i < j < k. The
            // array comparison below is lexicographic and strict, so a repeated triplet fails as
            // well as a misplaced one.
            std::sort(vertices.begin(), vertices.end());
            EXPECT_LT(previous, vertices);
            // No vertex may come from beyond the stars in use. With six stars and a limit of 4 the
            // highest index is 3; a limit below 1 means all stars, and a limit above the count
            // changes nothing.
            EXPECT_LT(vertices[2], std::min(c.max_stars < 1 ? c.count : c.max_stars, c.count));
            previous = vertices;
        }
    }
    // Ties the catalogue's own count, checked above, to what the bins really hold.
    EXPECT_EQ(total, c.triplets);
}

// From n stars in use come n(n-1)(n-2)/6 triplets: 1 from 3, 4 from 4, 20 from 6 and 220 from 12.
// The zero cases fall below three either through the count or through the limit, as with six stars
// and a limit of 2.
INSTANTIATE_TEST_SUITE_P(align, triplets_build_star_count,
                         testing::Values(star_count_case{3, 3, 1}, star_count_case{6, 0, 20},
                                         star_count_case{6, -2, 20}, star_count_case{6, 4, 4},
                                         star_count_case{6, 40, 20}, star_count_case{12, 12, 220},
                                         star_count_case{2, 3, 0}, star_count_case{2, 0, 0},
                                         star_count_case{6, 2, 0}, star_count_case{0, 0, 0}));

// A build writes status only on failure. Several calls can therefore share one variable that is
// checked once at the end, as tests further down do.
TEST(triplets_build, success_leaves_a_set_status_alone) {
    source_list sources = sources_at({{110, 110}, {140, 110}, {110, 150}});
    int status = 1;
    EXPECT_NE(triplets_build(image_record{}, sources, 3, status), nullptr);
    EXPECT_EQ(status, 1);
}

struct bin_case {
    double angle;
    int bin;
};

class angle_bins : public testing::TestWithParam<bin_case> {};

TEST_P(angle_bins, divide_the_circle_into_32) { EXPECT_EQ(triplet_angle_bin(GetParam().angle), GetParam().bin); }

const double TWO_PI = 6.283185307179586;

// A border belongs to the bin above it: 2π/32 is in bin 1 and the next smaller double in bin 0. A
// full circle would compute as 32, one past the last bin, hence the clamp to 31.
INSTANTIATE_TEST_SUITE_P(
    align, angle_bins,
    testing::Values(bin_case{0.0, 0}, bin_case{std::nextafter(TWO_PI / 32, 0.0), 0}, bin_case{TWO_PI / 32, 1},
                    bin_case{std::numbers::pi, 16}, bin_case{std::nextafter(TWO_PI, 0.0), 31},
                    // Rounding may reach 32 just below 2π: kept in bin 31.
                    bin_case{TWO_PI * (1 - 1e-17), 31}, bin_case{TWO_PI, 31}));

// A small catalogue made by hand: each entry is (bin from its angle, triplet).
triplet_catalogue catalogue_of(const std::vector<triplet>& triplets) {
    // Triplets sharing a bin keep the order of the input vector, which is what gives the indexes
    // in the expected matches their meaning. The append sees only its bin, so the total is counted
    // here.
    triplet_catalogue catalogue;
    for (const triplet& t : triplets) {
        triplet_bin_append(catalogue.bins[triplet_angle_bin(t.angle)], t);
        ++catalogue.count;
    }
    return catalogue;
}

// Every triplet made here names the vertices 0, 1 and 2, so the magnification depends only on the
// distance between the first two sources of each list.
triplet made_triplet(double ratio, double ratio_tolerance, double angle, double angle_tolerance) {
    triplet t;
    t.ratio = ratio;
    t.ratio_tolerance = ratio_tolerance;
    t.angle = angle;
    t.angle_tolerance = angle_tolerance;
    t.apex = 0;
    t.second = 1;
    t.third = 2;
    return t;
}

struct handmade_case {
    const char* name;
    std::vector<triplet> template_triplets;
    std::vector<triplet> subject_triplets;
    int template_distance, subject_distance;  // apex to second
    std::vector<match> expected;              // empty: "no match was found"
};

class handmade_matching : public testing::TestWithParam<handmade_case> {};

TEST_P(handmade_matching, accepts_exactly_the_expected_matches) {
    const handmade_case& c = GetParam();
    triplet_catalogue templ = catalogue_of(c.template_triplets);
    triplet_catalogue subject = catalogue_of(c.subject_triplets);
    // The side from apex to second runs along x here and along y in the subject; only its length
    // counts. Matching takes ratios and angles from the handmade triplets, so these need not agree
    // with the positions.
    source_list template_sources = sources_at({{100, 100}, {100 + c.template_distance, 100}, {100, 300}});
    source_list subject_sources = sources_at({{100, 100}, {100, 100 + c.subject_distance}, {300, 100}});
    error_recorder errors;
    int status = 0;
    triplet_match_list_ptr list = triplets_match(templ, subject, template_sources, subject_sources, status);
    EXPECT_EQ(matches_of(list.get()), c.expected);
    // The hand-written expectations also check straightforward_matches, which later tests use as
    // their only reference.
    EXPECT_EQ(matches_of(list.get()), straightforward_matches(templ, subject, template_sources, subject_sources));
    if (c.expected.empty()) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(errors.messages(), std::vector<std::string>{NO_MATCH});
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(errors.messages().empty());
    }
}

// A bin spans about 0.19635 radians, so an angle of 1.0 is 5.09 bins along and lands in bin 5. By
// the same sum 1.05 gives 5.35, bin 5 as well, and 3.0 gives 15.28, bin 15.
const triplet S = made_triplet(1.5, 0.01, 1.0, 0.01);  // bin 5
const double BORDER = TWO_PI / 32;                     // between bins 0 and 1

// In chi_sums_ratio_and_angle the terms are 0.0001 / 0.0002 = 0.5 and 0.000121 / 0.0002 = 0.605,
// together 1.105. The border case has a chi of almost 0, yet its triplets sit in bins 0 and 1 and
// are never compared. Angles 1.0 and 1.05 share a bin but give 0.0025 / 0.0002 = 12.5, so they are
// not rivals. Distances of 200 and 201 give 1.005 or 0.995, inside the limits.
INSTANTIATE_TEST_SUITE_P(
    align, handmade_matching,
    testing::Values(
        handmade_case{"one_exact_candidate", {S}, {S}, 100, 100, {{5, 0, 0}}},
        handmade_case{
            "second_candidate_makes_it_unusable", {S, made_triplet(1.512, 0.01, 1.0, 0.01)}, {S}, 100, 100, {}},
        handmade_case{
            "a_near_miss_is_no_candidate", {made_triplet(1.516, 0.01, 1.0, 0.01), S}, {S}, 100, 100, {{5, 1, 0}}},
        // χ adds both terms: each alone below 1, together above.
        handmade_case{"chi_sums_ratio_and_angle", {made_triplet(1.51, 0.01, 1.011, 0.01)}, {S}, 100, 100, {}},
        handmade_case{"bin_border_is_never_crossed", {made_triplet(1.5, 0.1, BORDER - 1e-9, 0.1)},
                      {made_triplet(1.5, 0.1, BORDER + 1e-9, 0.1)}, 100, 100, {}},
        handmade_case{"same_bin_across_a_small_gap", {made_triplet(1.5, 0.1, BORDER + 1e-3, 0.1)},
                      {made_triplet(1.5, 0.1, BORDER + 1e-9, 0.1)}, 100, 100, {{1, 0, 0}}},
        // Bin by bin, and within a bin in subject order.
        handmade_case{"several_matches_in_order",
                      {S, made_triplet(2.0, 0.01, 3.0, 0.01), made_triplet(1.5, 0.01, 1.05, 0.01)},
                      {made_triplet(2.0, 0.01, 3.0, 0.01), made_triplet(1.5, 0.01, 1.05, 0.01), S},
                      100, 100, {{5, 1, 0}, {5, 0, 1}, {15, 0, 0}}},
        handmade_case{"magnification_1_005", {S}, {S}, 200, 201, {{5, 0, 0}}},
        handmade_case{"magnification_1_over_1_005", {S}, {S}, 201, 200, {{5, 0, 0}}},
        handmade_case{"magnification_1_01_refused", {S}, {S}, 100, 101, {}},
        handmade_case{"magnification_1_over_1_01_refused", {S}, {S}, 101, 100, {}},
        handmade_case{"magnification_2_refused", {S}, {S}, 100, 200, {}}),
    [](const testing::TestParamInfo<handmade_case>& info) { return std::string(info.param.name); });

TEST(triplets_match, star_verbose_logs_each_match_and_the_total) {
    temp_folder folder;
    std::string log;
    {
        working_folder inside(folder.path());
        triplet_catalogue templ = catalogue_of({S});
        // Differs from S in every number, so a mix-up of subject and template would show in the
        // log. It still matches: 0.000025 / 0.0005 + 0.0001 / 0.001 = 0.15.
        triplet_catalogue subject = catalogue_of({made_triplet(1.505, 0.02, 1.01, 0.03)});
        // One list serves both sides, which makes the magnification exactly 1.
        source_list sources = sources_at({{100, 100}, {300, 100}, {100, 300}});
        int status = 0;
        EXPECT_NE(triplets_match(templ, subject, sources, sources, status, true), nullptr);
        log = read_text_file(folder.path() / "tarvelox.log");
    }
    EXPECT_EQ(log,
              "Pattern recognition: Triplet match found - subject triplet {  0,  1,  2} (r=1.505000 +- 0.020000; "
              "t=1.010000 +- 0.030000) - template triplet {  0,  1,  2} (r=1.500000 +- 0.010000; t=1.000000 +- "
              "0.010000) Magnification = 1.000000\n"
              "Matching of star triplets complete:     1 star matches found.\n");
}

// A generated star field, its sources and its catalogue.
struct field {
    image_ptr image;
    source_list_ptr sources;
    triplet_catalogue_ptr catalogue;
};

// The status is not passed on, so a caller must check catalogue for null before using it. The same
// limit applies to the extraction and to the build.
field catalogued(image_ptr image, int stars) {
    field f;
    f.image = std::move(image);
    f.sources = source_extract(*f.image, stars);
    int status = 0;
    f.catalogue = triplets_build(*f.image, *f.sources, stars, status);
    return f;
}

// One seed settles the whole field; the image gets a different one from the positions, derived
// from it.
image_ptr star_field(int width, int height, int stars, std::uint32_t seed) {
    auto positions = synthetic_random_stars(stars, width, height, 12, 10.0, 2000, 50000, 1.5, seed);
    return synthetic_star_image(width, height, positions, 1000, 6.0, seed + 100);
}

TEST(triplets_match, a_field_matched_with_itself_matches_each_triplet_to_its_copy) {
    field f = catalogued(star_field(400, 300, 40, 21), 20);
    ASSERT_NE(f.catalogue, nullptr);
    int status = 0;
    triplet_match_list_ptr list = triplets_match(*f.catalogue, *f.catalogue, *f.sources, *f.sources, status);
    ASSERT_NE(list, nullptr);
    int unique = 0;
    const auto expected = straightforward_matches(*f.catalogue, *f.catalogue, *f.sources, *f.sources, &unique);
    EXPECT_EQ(matches_of(list.get()), expected);
    // Every triplet with no rival within χ < 1 matches its own copy.
    EXPECT_EQ(list->count, unique);
    // Keeps the test from passing on a handful of matches when nearly everything is ambiguous.
    EXPECT_GT(list->count, f.catalogue->count / 2);
    for (const match& m : matches_of(list.get())) EXPECT_EQ(m[1], m[2]);
}

class quarter_turns : public testing::TestWithParam<int> {};

// A quarter turn moves whole pixels without interpolation, so the brightnesses, and with them the
// ranking of the sources, can be required to be identical.
TEST_P(quarter_turns, a_pixel_exact_turn_matches_the_same_triplets) {
    field original = catalogued(star_field(360, 280, 40, 31), 20);
    field turned = catalogued(synthetic_quarter_turn(*original.image, GetParam()), 20);
    ASSERT_NE(original.catalogue, nullptr);
    ASSERT_NE(turned.catalogue, nullptr);
    // The same sources in the same order, at the turned positions.
    ASSERT_EQ(turned.sources->count, original.sources->count);
    for (int i = 0; i < original.sources->count; ++i) {
        EXPECT_EQ(turned.sources->brightness[i], original.sources->brightness[i]);
        // Equal pixel values under both positions show that source i is the same star in the two
        // images, not just one of equal brightness.
        EXPECT_EQ(turned.image->at(turned.sources->x[i], turned.sources->y[i]),
                  original.image->at(original.sources->x[i], original.sources->y[i]));
    }
    // Ratios and angles unchanged, bin by bin.
    for (int b = 0; b < ANGLE_BINS; ++b) {
        const triplet_bin& o = original.catalogue->bins[b];
        const triplet_bin& t = turned.catalogue->bins[b];
        ASSERT_EQ(o.count, t.count) << b;
        for (int i = 0; i < o.count; ++i) {
            // A quarter turn only swaps or negates Δx and Δy, so side lengths and ratios agree
            // exactly. The angles come from directions that have shifted by quarter circles, so
            // they may differ by rounding.
            EXPECT_EQ(t.ratio[i], o.ratio[i]);
            EXPECT_LE(std::abs(t.angle[i] - o.angle[i]), 1e-12);
            EXPECT_EQ(t.apex[i], o.apex[i]);
        }
    }
    int status = 0;
    // Matching the original with itself gives the reference. As bins and indexes agree between the
    // two catalogues, the match across the turn must yield the same list, entry for entry.
    triplet_match_list_ptr self =
        triplets_match(*original.catalogue, *original.catalogue, *original.sources, *original.sources, status);
    triplet_match_list_ptr across =
        triplets_match(*original.catalogue, *turned.catalogue, *original.sources, *turned.sources, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(matches_of(across.get()), matches_of(self.get()));
}

INSTANTIATE_TEST_SUITE_P(align, quarter_turns, testing::Values(1, 2, 3));

TEST(triplets_match, positions_doubled_match_nothing) {
    std::vector<point> points, doubled;
    for (int i = 0; i < 12; ++i) {
        point p{50 + (i * 173) % 400, 40 + (i * 97) % 300};
        points.push_back(p);
        // Doubling keeps every ratio and angle and makes each side twice as long, so candidates
        // are found but their magnification of 2 is refused.
        doubled.push_back({2 * p.x, 2 * p.y});
    }
    source_list template_sources = sources_at(points);
    source_list subject_sources = sources_at(doubled);
    int status = 0;
    auto templ = triplets_build(image_record{}, template_sources, 0, status);
    auto subject = triplets_build(image_record{}, subject_sources, 0, status);
    ASSERT_EQ(status, 0);
    int unique = 0;
    // Called for the count alone; the returned matches are not needed.
    straightforward_matches(*templ, *subject, template_sources, subject_sources, &unique);
    EXPECT_GT(unique, 0);  // the triangles agree; only their size does not
    error_recorder errors;
    EXPECT_EQ(triplets_match(*templ, *subject, template_sources, subject_sources, status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{NO_MATCH});
}

struct crowded_case {
    int stars;
    int field_size;
    int jitter;  // the subject's positions move by up to this many pixels
    std::uint32_t seed;
};

class crowded_matching : public testing::TestWithParam<crowded_case> {};

// Many stars in a small field, many ambiguous triplets: the bin-indexed
// search must find exactly what the comparison with every triplet finds.
TEST_P(crowded_matching, agrees_with_comparing_every_pair_of_triplets) {
    const crowded_case& c = GetParam();
    std::vector<point> points, moved;
    std::uint32_t state = c.seed;
    auto next = [&state](int range) {
        // A linear congruential generator with unsigned wrap-around, which gives the same stars on
        // every platform. The low eight bits are shifted out because in such a generator they
        // repeat after short periods.
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < c.stars; ++i) {
        point p{next(c.field_size), next(c.field_size)};
        points.push_back(p);
        // The offset runs from -jitter to +jitter: for 1, next(3) yields 0 to 2, less 1. Braces
        // evaluate left to right, so x is drawn before y and the sequence is fixed.
        moved.push_back({p.x + next(2 * c.jitter + 1) - c.jitter, p.y + next(2 * c.jitter + 1) - c.jitter});
    }
    source_list template_sources = sources_at(points);
    source_list subject_sources = sources_at(moved);
    int status = 0;
    auto templ = triplets_build(image_record{}, template_sources, 0, status);
    auto subject = triplets_build(image_record{}, subject_sources, 0, status);
    // One check covers both builds, since a successful second build would not clear a failure of
    // the first.
    ASSERT_EQ(status, 0);
    const auto expected = straightforward_matches(*templ, *subject, template_sources, subject_sources);
    triplet_match_list_ptr list = triplets_match(*templ, *subject, template_sources, subject_sources, status);
    EXPECT_EQ(matches_of(list.get()), expected);
    // Finding nothing is a valid outcome here, provided that both searches agree and the status
    // says so.
    EXPECT_EQ(status, expected.empty() ? 1 : 0);
}

// Forty stars give 9880 triplets, about 309 per bin on average, so rivals abound. The wider fields
// thin them out, and the jitter makes ratios and angles differ between the two sides.
INSTANTIATE_TEST_SUITE_P(align, crowded_matching,
                         testing::Values(crowded_case{40, 60, 0, 1}, crowded_case{40, 300, 0, 2},
                                         crowded_case{60, 500, 1, 3}, crowded_case{50, 2000, 2, 4},
                                         // Coincident stars make triangles with a zero side.
                                         crowded_case{30, 8, 0, 5}));

struct transform_case {
    double theta;   // rotation, radians
    double dx, dy;  // shift of the field centre, pixels
};

class known_transform : public testing::TestWithParam<transform_case> {};

// The index of the generated star nearest to a source, or -1 when none lies
// within a pixel.
int true_star(const std::vector<synthetic_star>& stars, int x, int y) {
    // Source positions are whole pixels while generated stars may lie between them, hence the
    // allowance of one pixel, limit included. The first star in list order that fits is returned.
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (std::hypot(stars[i].x - x, stars[i].y - y) <= 1.0) return static_cast<int>(i);
    return -1;
}

TEST_P(known_transform, matched_triplets_pair_the_same_stars) {
    const transform_case& c = GetParam();
    const int size = 600;
    // The middle of pixels 0 to 599 is 299.5, not 300.
    const double centre = (size - 1) / 2.0;
    // Offsets that turn the field about its centre and then shift it.
    const double X = centre * std::cos(c.theta) + centre * std::sin(c.theta) - centre - c.dx;
    // Without rotation the centre terms cancel and the offsets are the negated shift: 37.3 and
    // -21.6 give X = -37.3 and Y = 21.6.
    const double Y = -centre * std::sin(c.theta) + centre * std::cos(c.theta) - centre - c.dy;
    auto subject_stars = synthetic_random_stars(50, size, size, 15, 16.0, 3000, 50000, 1.6, 41);
    // The template's stars are derived from the subject's, and the test relies on both lists
    // keeping the same order, so that equal indexes mean the same star.
    auto template_stars = synthetic_transformed_stars(subject_stars, X, Y, c.theta);
    field subject = catalogued(synthetic_star_image(size, size, subject_stars, 1000, 5.0, 42), 20);
    field templ = catalogued(synthetic_star_image(size, size, template_stars, 1000, 5.0, 43), 20);
    ASSERT_NE(subject.catalogue, nullptr);
    ASSERT_NE(templ.catalogue, nullptr);
    int status = 0;
    triplet_match_list_ptr list =
        triplets_match(*templ.catalogue, *subject.catalogue, *templ.sources, *subject.sources, status);
    ASSERT_NE(list, nullptr);
    // Without a minimum the loop below could pass having checked next to nothing.
    EXPECT_GE(list->count, 5);
    for (const match& m : matches_of(list.get())) {
        const triplet_bin& tb = templ.catalogue->bins[m[0]];
        const triplet_bin& sb = subject.catalogue->bins[m[0]];
        // Vertices are compared role by role, apex with apex and so on, so a match of the right
        // three stars in the wrong roles fails as well.
        const std::array<int, 3> t_vertices{tb.apex[m[1]], tb.second[m[1]], tb.third[m[1]]};
        const std::array<int, 3> s_vertices{sb.apex[m[2]], sb.second[m[2]], sb.third[m[2]]};
        for (int v = 0; v < 3; ++v) {
            const int t_star =
                true_star(template_stars, templ.sources->x[t_vertices[v]], templ.sources->y[t_vertices[v]]);
            const int s_star =
                true_star(subject_stars, subject.sources->x[s_vertices[v]], subject.sources->y[s_vertices[v]]);
            // Needed beside the equality below, because two vertices without a star would both be
            // -1 and compare equal.
            EXPECT_NE(t_star, -1);
            EXPECT_EQ(t_star, s_star) << "match in bin " << m[0] << ", vertex " << v;
        }
    }
}

// Turning a field adds the same amount to both directions at an apex, so the angle and its bin
// survive even the turn of 3.0 radians, apart from small errors in the extracted positions.
INSTANTIATE_TEST_SUITE_P(align, known_transform,
                         testing::Values(transform_case{0.0, 0.0, 0.0}, transform_case{0.0, 37.3, -21.6},
                                         transform_case{0.3, 12.5, 40.2}, transform_case{-1.2, -30.7, 8.4},
                                         transform_case{3.0, 5.5, -5.5}));

}  // namespace
