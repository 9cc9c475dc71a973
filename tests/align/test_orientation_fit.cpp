// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <gsl/gsl_errno.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "align/gsl_errors.h"
#include "align/orientation_fit.h"
#include "core/config.h"
#include "core/log.h"
#include "support/temp_folder.h"

namespace {

// Runs the triangle-match fit on made-up star fields and checks each stage up to the final
// orientation. make_field packs stars and triangles into a pair_field, table_of turns that into a
// star_pair_table with three rows a match, and the misfit, the outlier rejection and the fit work
// on that table. Its rejected flags and log_misfits carry over from call to call, so a table that
// has been fitted is no longer a fresh one. The later tests leave the stars aside and hand plain
// functions to orientation_simplex to reach its stopping rules and its error paths. GSL's error
// handler is global to the process, so tests that swap it put the old one back.
struct star {
    int x;
    int y;
};

// The inputs of the fit, made as data: a template and a subject source list
// holding the same stars, the two catalogues and the match list, one match
// per triangle. The subject list holds the stars in reverse order and every
// template bin starts with a decoy triplet, so star indices and bin indices
// differ between the two sides and a mixed-up lookup shows.
struct pair_field {
    source_list template_sources;
    source_list subject_sources;
    triplet_catalogue template_catalogue;
    triplet_catalogue subject_catalogue;
    // Entry i names one angle bin, the same for both catalogues, and the triplet's position within
    // that bin on each side.
    triplet_match_list matches;
};

// The arrays of a bin run in parallel, so each grows by one and count follows; make_field reads
// count as the position the next triplet will take. Ratio and angle are the same for all triplets,
// so only the star indices tell them apart.
void append_triplet(triplet_bin& bin, int apex, int second, int third) {
    bin.ratio.push_back(1.0);
    bin.ratio_tolerance.push_back(0.1);
    bin.angle.push_back(0.0);
    bin.angle_tolerance.push_back(0.1);
    bin.apex.push_back(apex);
    bin.second.push_back(second);
    bin.third.push_back(third);
    ++bin.count;
}

// triangles hold star indices (apex, second, third) into both star lists.
pair_field make_field(const std::vector<star>& template_stars, const std::vector<star>& subject_stars,
                      const std::vector<std::array<int, 3>>& triangles) {
    pair_field field;
    // Both star lists need this length, since the loop below reads subject_stars with the
    // template's index.
    const int n = static_cast<int>(template_stars.size());
    field.template_sources = source_list(n);
    field.subject_sources = source_list(n);
    field.template_sources.count = field.subject_sources.count = n;
    for (int s = 0; s < n; ++s) {
        field.template_sources.x[s] = template_stars[s].x;
        field.template_sources.y[s] = template_stars[s].y;
        // Of 12 stars, star 0 lands in subject entry 11. subject_index below repeats this mapping
        // for the triplets, so the two have to change together.
        field.subject_sources.x[n - 1 - s] = subject_stars[s].x;
        field.subject_sources.y[n - 1 - s] = subject_stars[s].y;
    }
    auto subject_index = [n](int s) { return n - 1 - s; };
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        // Spreads the matches over the bins: triangles 0, 1 and 2 go to bins 3, 10 and 17, each
        // reduced modulo ANGLE_BINS. When there are more triangles than bins, some share one, and
        // their positions in it then differ.
        const int b = static_cast<int>((7 * t + 3) % ANGLE_BINS);
        triplet_bin& template_bin = field.template_catalogue.bins[b];
        triplet_bin& subject_bin = field.subject_catalogue.bins[b];
        if (template_bin.count == 0) append_triplet(template_bin, 0, 0, 0);  // the decoy
        const auto& [apex, second, third] = triangles[t];
        field.matches.bin.push_back(b);
        // The counts are read before the triplets are appended, when they still equal the
        // positions about to be filled. In a fresh bin that is 1 on the template side, after the
        // decoy, and 0 on the subject side.
        field.matches.template_index.push_back(template_bin.count);
        field.matches.subject_index.push_back(subject_bin.count);
        append_triplet(template_bin, apex, second, third);
        append_triplet(subject_bin, subject_index(apex), subject_index(second), subject_index(third));
        // The catalogue totals leave the decoys out, while the template bins' own counts include
        // them.
        ++field.template_catalogue.count;
        ++field.subject_catalogue.count;
        ++field.matches.count;
    }
    return field;
}

// Stars spread over a 2048 x 2048 frame, from a fixed seed.
std::vector<star> scattered_stars(int n, unsigned seed) {
    // The standard fixes the output of mt19937, and x and y are drawn in separate statements, so a
    // seed gives the same stars everywhere. Coordinates run from 100 to 1947, which keeps 100
    // pixels free at each edge.
    std::mt19937 generator(seed);
    std::vector<star> stars;
    for (int i = 0; i < n; ++i) {
        const int x = 100 + static_cast<int>(generator() % 1848);
        const int y = 100 + static_cast<int>(generator() % 1848);
        stars.push_back({x, y});
    }
    return stars;
}

// Where each template star lies in a subject that the orientation carries
// onto the template, to the nearest pixel.
std::vector<star> subject_positions(const std::vector<star>& template_stars, const orientation& truth) {
    std::vector<star> subject;
    for (const star& t : template_stars) {
        const pixel_point at = subject_point_of(truth, {double(t.x), double(t.y)});
        // Rounding moves a star by up to half a pixel on each axis, so under a turn the fit cannot
        // return the truth exactly. A shift by whole pixels loses nothing.
        subject.push_back({static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y))});
    }
    return subject;
}

// Disjoint triangles: stars 0-1-2, 3-4-5, ...
std::vector<std::array<int, 3>> disjoint_triangles(int stars) {
    std::vector<std::array<int, 3>> triangles;
    // Stars left over after the last full triple are dropped. Since the triangles follow the star
    // order, star s ends up in table row s, which the outlier tests rely on.
    for (int i = 0; i + 2 < stars; i += 3) triangles.push_back({i, i + 1, i + 2});
    return triangles;
}

// Every triangle of consecutive stars, so most stars have several rows.
std::vector<std::array<int, 3>> overlapping_triangles(int stars) {
    std::vector<std::array<int, 3>> triangles;
    // The middle star is the apex. 24 stars give 22 triangles and so 66 rows; the first and last
    // star appear once, their neighbours twice and the others three times.
    for (int i = 0; i + 2 < stars; ++i) triangles.push_back({i + 1, i, i + 2});
    return triangles;
}

// This overload builds its table inside, so the caller cannot see which rows were rejected. Tests
// that need them make a table with table_of and fit that.
orientation fit(const pair_field& field) {
    return orientation_fit(field.matches, field.template_catalogue, field.subject_catalogue, field.template_sources,
                           field.subject_sources);
}

star_pair_table table_of(const pair_field& field) {
    return star_pair_table_make(field.matches, field.template_catalogue, field.subject_catalogue,
                                field.template_sources, field.subject_sources);
}

// The rows come in ascending order, whatever the order in which they were rejected.
std::vector<int> rejected_rows(const star_pair_table& table) {
    std::vector<int> rows;
    for (int row = 0; row < table.rows(); ++row) {
        if (table.rejected[row]) rows.push_back(row);
    }
    return rows;
}

// Takes the parameters as the minimiser sees them, divided by FIT_OFFSET_SCALE and
// FIT_ROTATION_SCALE: 0.5 stands for an offset of 10 pixels and 0.1 for a turn of 0.01 radian.
double misfit_at(const star_pair_table& table, double scaled_x, double scaled_y, double scaled_rotation) {
    gsl_vector* point = gsl_vector_alloc(3);
    gsl_vector_set(point, 0, scaled_x);
    gsl_vector_set(point, 1, scaled_y);
    gsl_vector_set(point, 2, scaled_rotation);
    // GSL hands params over as void*; the objective only reads the table.
    const double value = orientation_misfit(point, const_cast<star_pair_table*>(&table));
    gsl_vector_free(point);
    return value;
}

// The simplex stops once it is 0.2 pixel and 0.001 radian across; the
// offsets are taken about the frame's origin, so a small rotation error far
// out in the field moves them further than that.
constexpr double OFFSET_TOLERANCE = 0.5;      // pixels
constexpr double ROTATION_TOLERANCE = 0.001;  // radians

class orientation_fit_test : public testing::Test {
protected:
    // Resets on both sides, so that a test neither inherits settings nor leaves its own behind.
    void SetUp() override { config_reset(); }
    void TearDown() override { config_reset(); }
};

// ---------------------------------------------------------------------------
// Creating and filling the table

TEST_F(orientation_fit_test, no_match_is_reported_and_makes_an_empty_table) {
    error_recorder errors;
    triplet_match_list empty;
    int status = 0;
    // An empty list is caught here, before a table is made, by a status of 1 and one message.
    alignment_fit(empty, status);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0],
              "alignment_fit: No match between two star fields could be found. No triplet matches.\n");

    // Called anyway, the fit has nothing to fit and gives (0, 0, 0).
    pair_field field = make_field({}, {}, {});
    EXPECT_EQ(table_of(field).rows(), 0);
    const orientation result = fit(field);
    EXPECT_EQ(result.x_offset, 0.0);
    EXPECT_EQ(result.y_offset, 0.0);
    EXPECT_EQ(result.rotation, 0.0);
}

TEST_F(orientation_fit_test, table_has_three_rows_a_match_with_nothing_rejected) {
    error_recorder errors;
    for (int matches : {1, 4}) {
        // The star lists hold 12 stars in both rounds; only the number of triangles changes, so
        // the rows have to follow the matches and not the stars.
        pair_field field = make_field(scattered_stars(12, 1), scattered_stars(12, 1), disjoint_triangles(3 * matches));
        for (int initial : {0, 1}) {  // success leaves the caller's status alone
            int status = initial;
            alignment_fit(field.matches, status);
            EXPECT_EQ(status, initial);
        }
        const star_pair_table table = table_of(field);
        EXPECT_EQ(table.rows(), 3 * matches);
        EXPECT_TRUE(rejected_rows(table).empty());
    }
    EXPECT_TRUE(errors.messages().empty());
}

TEST_F(orientation_fit_test, rows_pair_apex_second_and_third_of_each_match_in_order) {
    // The two seeds give unrelated positions, so a value taken from the wrong image shows.
    const std::vector<star> template_stars = scattered_stars(7, 2);
    const std::vector<star> subject_stars = scattered_stars(7, 3);
    const std::vector<std::array<int, 3>> triangles = {{4, 0, 6}, {2, 5, 1}, {6, 3, 4}, {0, 1, 2}};
    pair_field field = make_field(template_stars, subject_stars, triangles);
    const star_pair_table table = table_of(field);
    ASSERT_EQ(table.rows(), 12);
    for (std::size_t m = 0; m < triangles.size(); ++m) {
        for (int corner = 0; corner < 3; ++corner) {
            // Match 2, corner 1 is row 7. Star 4 is the apex of match 0 and the third corner of
            // match 2, so it fills rows 0 and 8.
            const int row = static_cast<int>(3 * m) + corner;
            const int s = triangles[m][corner];
            EXPECT_EQ(table.template_x[row], template_stars[s].x) << "row " << row;
            EXPECT_EQ(table.template_y[row], template_stars[s].y) << "row " << row;
            EXPECT_EQ(table.subject_x[row], subject_stars[s].x) << "row " << row;
            EXPECT_EQ(table.subject_y[row], subject_stars[s].y) << "row " << row;
            EXPECT_EQ(table.rejected[row], 0);
        }
    }
}

// ---------------------------------------------------------------------------
// The objective

struct misfit_case {
    const char* name;
    std::array<double, 3> scaled;
    double expected;  // on the triangle (100, 200), (300, 50), (250, 400), identical in both images
};

// Deriving from the fixture as well as from WithParamInterface gives the parameterised cases the
// same configuration resets as the plain ones.
class misfit_cases : public orientation_fit_test, public testing::WithParamInterface<misfit_case> {};

TEST_P(misfit_cases, sums_squared_residuals_at_the_unscaled_parameters) {
    const std::vector<star> stars = {{100, 200}, {300, 50}, {250, 400}};
    const star_pair_table table = table_of(make_field(stars, stars, {{0, 1, 2}}));
    const misfit_case& c = GetParam();
    // Three rows, each off by 10 pixels in x, give 3 * 10^2 = 300. One unit on both offset axes is
    // 20 pixels each, so 3 * (20^2 + 20^2) = 2400.
    const double value = misfit_at(table, c.scaled[0], c.scaled[1], c.scaled[2]);
    // The bound is relative to the expected value, with 1 added so that an expected 0 still leaves
    // some room.
    EXPECT_LE(std::abs(value - c.expected), 1e-9 * (1.0 + c.expected)) << value;
}

// Each row is off by the offset itself; a half turn (rotation pi, scaled
// 10 pi) sends every subject star to minus itself, a residual of twice its
// position: 4 * (100^2 + 200^2 + 300^2 + 50^2 + 250^2 + 400^2) = 1460000.
INSTANTIATE_TEST_SUITE_P(
    orientation_fit, misfit_cases,
    testing::Values(misfit_case{"start", {0.0, 0.0, 0.0}, 0.0}, misfit_case{"x_10_pixels", {0.5, 0.0, 0.0}, 300.0},
                    misfit_case{"y_minus_5_pixels", {0.0, -0.25, 0.0}, 75.0},
                    misfit_case{"unit_steps", {1.0, 1.0, 0.0}, 2400.0},
                    misfit_case{"half_turn", {0.0, 0.0, 10.0 * M_PI}, 1460000.0}),
    [](const testing::TestParamInfo<misfit_case>& info) { return std::string(info.param.name); });

TEST_F(orientation_fit_test, misfit_counts_every_row_and_skips_rejected_ones) {
    const std::vector<star> stars = {{100, 200}, {300, 50}, {250, 400}, {900, 700}, {20, 1500}, {1200, 90}};
    std::vector<star> subject = stars;
    // Star 3 is the apex of the second and third triangle, so it fills rows 3 and 6, each with a
    // squared residual of 60^2 = 3600.
    subject[3].x += 60;  // one bad star, in two matched triangles
    star_pair_table table = table_of(make_field(stars, subject, {{0, 1, 2}, {3, 4, 5}, {3, 0, 4}}));
    EXPECT_LE(std::abs(misfit_at(table, 0, 0, 0) - 2 * 3600.0), 1e-9);
    // The distances add up to 120 over 9 rows, and three times their mean is 40, below 60. Rows 3
    // and 6 tie, and the lower one goes.
    EXPECT_EQ(orientation_reject_outlier(table, 0, 0, 0), 3);
    EXPECT_LE(std::abs(misfit_at(table, 0, 0, 0) - 3600.0), 1e-9);  // the other row of that star stays in
    // With 8 rows left the bound falls to 3 * 60 / 8 = 22.5, so the second row of the star goes
    // too.
    EXPECT_EQ(orientation_reject_outlier(table, 0, 0, 0), 6);
    EXPECT_LE(std::abs(misfit_at(table, 0, 0, 0)), 1e-9);
}

struct misfit_line_case {
    std::array<double, 3> scaled;
    const char* line;
};

class misfit_line_cases : public orientation_fit_test, public testing::WithParamInterface<misfit_line_case> {};

TEST_P(misfit_line_cases, star_verbose_logs_rows_used_offsets_truncated_and_rotation) {
    temp_folder folder;
    {
        // The log goes to the working folder, so this scope makes it land in the temporary one. It
        // ends before the file is read.
        working_folder here(folder.path());
        const std::vector<star> stars = {{100, 200}, {300, 50}, {250, 400}};
        star_pair_table table = table_of(make_field(stars, stars, {{0, 1, 2}}));
        // The file is compared as a whole below, so a line written by this call would fail the
        // test.
        misfit_at(table, GetParam().scaled[0], GetParam().scaled[1], GetParam().scaled[2]);  // logging off: silent
        table.log_misfits = true;
        misfit_at(table, GetParam().scaled[0], GetParam().scaled[1], GetParam().scaled[2]);
    }
    EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log"), GetParam().line);
}

// The offsets are cut towards zero, not rounded: -0.535 * 20 = -10.7 is shown as -10 and 0.9995 *
// 20 = 19.99 as 19. The rotation is shown in radians, a tenth of its scaled value.
INSTANTIATE_TEST_SUITE_P(orientation_fit, misfit_line_cases,
                         testing::Values(misfit_line_case{{0.5, -0.25, 0.1}, "  3    10    -5 0.010000\n"},
                                         misfit_line_case{{-0.535, 0.9995, -1.0}, "  3   -10    19 -0.100000\n"},
                                         misfit_line_case{{0.0, 0.0, 0.0}, "  3     0     0 0.000000\n"},
                                         // Far beyond int range: held at its ends, not undefined.
                                         misfit_line_case{{1e300, -1e300, 0.0},
                                                          "  3 2147483647 -2147483648 0.000000\n"}));

// ---------------------------------------------------------------------------
// Outlier rejection

struct outlier_case {
    const char* name;
    int triangles;               // disjoint, over identical star positions
    std::vector<int> off_stars;  // subject stars moved 50 pixels in x
    // Has to be listed in ascending order, because it is compared both with the calls one by one
    // and with rejected_rows.
    std::vector<int> dropped;    // rows dropped by successive calls at (0, 0, 0), until -1
};

class outlier_cases : public orientation_fit_test, public testing::WithParamInterface<outlier_case> {};

TEST_P(outlier_cases, drops_the_worst_row_while_it_exceeds_three_times_the_mean) {
    const outlier_case& c = GetParam();
    const std::vector<star> stars = scattered_stars(3 * c.triangles, 4);
    std::vector<star> subject = stars;
    for (int s : c.off_stars) subject[s].x += 50;
    star_pair_table table = table_of(make_field(stars, subject, disjoint_triangles(3 * c.triangles)));
    // One call drops at most one row, and each drop lowers the mean for the next call. -1 means
    // that nothing exceeded the bound.
    for (int row : c.dropped) EXPECT_EQ(orientation_reject_outlier(table, 0, 0, 0), row);
    EXPECT_EQ(orientation_reject_outlier(table, 0, 0, 0), -1);
    EXPECT_EQ(rejected_rows(table), c.dropped);
}

// With one star off among 6 rows the bound is 3 * 50 / 6 = 25, so row 4 goes. With two among 9 it
// is 33.3, and after the first drop 3 * 50 / 8 = 18.75, so both go.
INSTANTIATE_TEST_SUITE_P(
    orientation_fit, outlier_cases,
    testing::Values(outlier_case{"all_in_line", 3, {}, {}}, outlier_case{"one_far_out", 2, {4}, {4}},
                    // Equal distances: the first row goes first.
                    outlier_case{"tie_takes_the_first_row", 3, {7, 2}, {2, 7}},
                    // 3 * (50 + 50) / 6 equals 50: not strictly below, so both stay.
                    outlier_case{"exactly_on_the_bound", 2, {1, 5}, {}},
                    // Three rows can never lose one.
                    outlier_case{"single_triangle", 1, {0}, {}}),
    [](const testing::TestParamInfo<outlier_case>& info) { return std::string(info.param.name); });

TEST_F(orientation_fit_test, three_rows_are_never_dropped_whatever_the_residuals) {
    const std::vector<star> stars = {{100, 200}, {300, 50}, {250, 400}};
    const std::vector<star> subject = {{160, 180}, {1300, 55}, {-250, 900}};
    star_pair_table table = table_of(make_field(stars, subject, {{0, 1, 2}}));
    // Three times the mean of three distances is their sum, and the largest of them cannot exceed
    // that, so the orientation makes no difference.
    for (const orientation& at : {orientation{0, 0, 0}, orientation{100, -100, 1}, orientation{-40, 7, -2.5}}) {
        EXPECT_EQ(orientation_reject_outlier(table, at.x_offset, at.y_offset, at.rotation), -1);
    }
    EXPECT_TRUE(rejected_rows(table).empty());
}

// ---------------------------------------------------------------------------
// The fit

struct fit_case {
    const char* name;
    orientation truth;
};

class fit_cases : public orientation_fit_test, public testing::WithParamInterface<fit_case> {};

TEST_P(fit_cases, recovers_the_orientation_of_a_transformed_star_field) {
    const orientation& truth = GetParam().truth;
    const std::vector<star> stars = scattered_stars(24, 5);
    // The subject is computed from the template and the truth, so the fit has to undo
    // subject_point_of: its result carries subject positions back onto the template.
    pair_field field = make_field(stars, subject_positions(stars, truth), overlapping_triangles(24));
    int status = 0;
    alignment_fit(field.matches, status);
    ASSERT_EQ(status, 0);
    const orientation result = fit(field);
    EXPECT_LE(std::abs(result.x_offset - truth.x_offset), OFFSET_TOLERANCE) << result.x_offset;
    EXPECT_LE(std::abs(result.y_offset - truth.y_offset), OFFSET_TOLERANCE) << result.y_offset;
    EXPECT_LE(std::abs(result.rotation - truth.rotation), ROTATION_TOLERANCE) << result.rotation;
}

INSTANTIATE_TEST_SUITE_P(orientation_fit, fit_cases,
                         testing::Values(fit_case{"shift_10_minus_5", {10.0, -5.0, 0.0}},
                                         fit_case{"shift_and_small_turn", {-37.0, 61.0, 0.02}},
                                         fit_case{"larger_turn", {150.0, -90.0, -0.2}},
                                         fit_case{"ten_degrees", {-100.0, 100.0, 0.1745}}),
                         [](const testing::TestParamInfo<fit_case>& info) { return std::string(info.param.name); });

TEST_F(orientation_fit_test, identical_positions_give_zero_with_nothing_rejected) {
    const std::vector<star> stars = scattered_stars(15, 6);
    star_pair_table table = table_of(make_field(stars, stars, overlapping_triangles(15)));
    // The misfit is a sum of squares and is 0 at (0, 0, 0), so no other point can do better and
    // exact zeros can be asked for. The overload taking a table leaves its rejections in it.
    const orientation result = orientation_fit(table);
    EXPECT_EQ(result.x_offset, 0.0);
    EXPECT_EQ(result.y_offset, 0.0);
    EXPECT_EQ(result.rotation, 0.0);
    EXPECT_TRUE(rejected_rows(table).empty());
}

TEST_F(orientation_fit_test, a_pair_50_pixels_off_is_rejected_and_the_refit_ignores_it) {
    const orientation truth{10.0, -5.0, 0.0};
    const std::vector<star> stars = scattered_stars(24, 7);
    std::vector<star> subject = subject_positions(stars, truth);
    subject[13].y += 50;  // star 13 is in one triangle: row 13
    // The truth is a shift by whole pixels, so the other 23 rows fit it exactly. At the truth the
    // bound is 3 * 50 / 24 = 6.25, which only the moved star exceeds.
    star_pair_table table = table_of(make_field(stars, subject, disjoint_triangles(24)));
    const orientation result = orientation_fit(table);
    EXPECT_EQ(rejected_rows(table), std::vector<int>{13});
    EXPECT_LE(std::abs(result.x_offset - truth.x_offset), OFFSET_TOLERANCE) << result.x_offset;
    EXPECT_LE(std::abs(result.y_offset - truth.y_offset), OFFSET_TOLERANCE) << result.y_offset;
    EXPECT_LE(std::abs(result.rotation - truth.rotation), ROTATION_TOLERANCE) << result.rotation;
}

TEST_F(orientation_fit_test, a_single_triangle_match_keeps_its_three_rows) {
    const std::vector<star> stars = {{400, 300}, {1500, 500}, {900, 1600}};
    // The changed side lengths leave a residual at any orientation, so the fit ends at a misfit
    // above zero, and there is a real minimum to test for.
    const std::vector<star> subject = {{415, 290}, {1490, 530}, {880, 1590}};  // not a rigid copy
    star_pair_table table = table_of(make_field(stars, subject, {{0, 1, 2}}));
    const orientation result = orientation_fit(table);
    EXPECT_TRUE(rejected_rows(table).empty());
    // The fit reached the least-squares point: no nearby point does better.
    const double best = misfit_at(table, result.x_offset / FIT_OFFSET_SCALE, result.y_offset / FIT_OFFSET_SCALE,
                                  result.rotation / FIT_ROTATION_SCALE);
    EXPECT_LT(best, misfit_at(table, 0, 0, 0));
    for (int axis = 0; axis < 3; ++axis) {
        // A step of 0.05 is 1 pixel on the offset axes and 0.005 radian on the rotation axis, well
        // beyond the size at which the simplex stops.
        for (double step : {-0.05, 0.05}) {
            std::array<double, 3> p{result.x_offset / FIT_OFFSET_SCALE, result.y_offset / FIT_OFFSET_SCALE,
                                    result.rotation / FIT_ROTATION_SCALE};
            p[axis] += step;
            EXPECT_GE(misfit_at(table, p[0], p[1], p[2]), best) << "axis " << axis << " step " << step;
        }
    }
}

TEST_F(orientation_fit_test, star_verbose_shows_one_row_fewer_after_each_rejection) {
    // Star 5 is 50 pixels off and in two matched triangles: two rows, dropped
    // one refit after the other.
    const std::vector<star> stars = scattered_stars(24, 8);
    std::vector<star> subject = subject_positions(stars, {10.0, -5.0, 0.0});
    subject[5].x -= 50;
    std::vector<std::array<int, 3>> triangles = disjoint_triangles(24);
    // The eight disjoint triangles fill rows 0 to 23, with star 5 in row 5. This ninth one fills
    // rows 24 to 26 with star 5 as its apex, hence the rejected rows 5 and 24.
    triangles.push_back({5, 9, 20});
    star_pair_table table = table_of(make_field(stars, subject, triangles));
    temp_folder folder;
    {
        working_folder here(folder.path());
        table.log_misfits = true;
        orientation_fit(table);
    }
    EXPECT_EQ(rejected_rows(table), (std::vector<int>{5, 24}));

    std::istringstream log(read_text_file(folder.path() / "tarvelox.log"));
    std::vector<int> rows_used;
    for (std::string line; std::getline(log, line);) {
        int used = 0, x = 0, y = 0;
        double rotation = 0;
        // Each line of the log belongs to one evaluation of the misfit, and its first number is
        // the count of rows that were not rejected.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %lf", &used, &x, &y, &rotation), 4) << line;
        rows_used.push_back(used);
    }
    ASSERT_FALSE(rows_used.empty());
    EXPECT_EQ(rows_used.front(), 27);
    // The log ends at 25 because the fit is run again after the last rejection as well.
    EXPECT_EQ(rows_used.back(), 25);
    for (std::size_t i = 1; i < rows_used.size(); ++i) {
        // A fall by two would mean that both rows went without a refit between them; a rise would
        // mean that a rejected row came back.
        EXPECT_TRUE(rows_used[i] == rows_used[i - 1] || rows_used[i] == rows_used[i - 1] - 1) << "line " << i;
    }
}

TEST_F(orientation_fit_test, fits_side_by_side_on_threads_match_the_fits_one_at_a_time) {
    // Each field has its own truth and its own outlier, so a table shared
    // between the fits would mix their rows.
    constexpr int FITS = 4;
    std::vector<star_pair_table> tables;
    for (int f = 0; f < FITS; ++f) {
        const std::vector<star> stars = scattered_stars(30, 20 + f);
        std::vector<star> subject = subject_positions(stars, {10.0 * f - 15.0, 7.0 - 4.0 * f, 0.03 * f});
        // Fields 0 to 3 have stars 1, 4, 7 and 10 moved, so the rows to reject differ from table
        // to table.
        subject[3 * f + 1].x += 60;
        tables.push_back(table_of(make_field(stars, subject, overlapping_triangles(30))));
    }
    // Copied before any fit, because fitting marks rows as rejected in the table itself and both
    // runs have to start from the same state.
    std::vector<star_pair_table> alone = tables;
    std::vector<orientation> alone_results;
    for (star_pair_table& table : alone) alone_results.push_back(orientation_fit(table));

    // Sized in advance, so that each thread writes to an element of its own and the vector does
    // not move while they run.
    std::vector<orientation> results(FITS);
    std::vector<std::thread> threads;
    // f is captured by value, since the loop goes on changing it while the threads start.
    for (int f = 0; f < FITS; ++f) threads.emplace_back([&, f] { results[f] = orientation_fit(tables[f]); });
    for (std::thread& thread : threads) thread.join();
    for (int f = 0; f < FITS; ++f) {
        // Exact equality is asked for: the same table has to lead through the same steps on
        // whichever thread it runs.
        EXPECT_EQ(results[f].x_offset, alone_results[f].x_offset) << "fit " << f;
        EXPECT_EQ(results[f].y_offset, alone_results[f].y_offset) << "fit " << f;
        EXPECT_EQ(results[f].rotation, alone_results[f].rotation) << "fit " << f;
        EXPECT_EQ(rejected_rows(tables[f]), rejected_rows(alone[f])) << "fit " << f;
        // Without a rejection the comparison above would hold for two empty lists and say nothing
        // about mixed rows.
        EXPECT_FALSE(rejected_rows(tables[f]).empty()) << "fit " << f;
    }
}

// ---------------------------------------------------------------------------
// The simplex step: stopping rules and GSL errors

// Counts evaluations; the value of the objective is given by a plain function.
struct test_objective {
    // call counts from 0, so a function can change its behaviour after a given number of
    // evaluations.
    double (*value)(const std::array<double, 3>& p, int call);
    int calls = 0;
};

double evaluate_test_objective(const gsl_vector* v, void* params) {
    auto* objective = static_cast<test_objective*>(params);
    const std::array<double, 3> p{gsl_vector_get(v, 0), gsl_vector_get(v, 1), gsl_vector_get(v, 2)};
    return objective->value(p, objective->calls++);
}

double bowl(const std::array<double, 3>& p, int) {
    return std::pow(p[0] - 0.3, 2) + std::pow(p[1] + 0.7, 2) + std::pow(p[2] - 0.2, 2);
}
// Falls away without end, so the simplex only grows.
double slope(const std::array<double, 3>& p, int) { return -std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }
// Finite at the start only: the minimiser cannot be set up.
double finite_at_start_only(const std::array<double, 3>& p, int) {
    // The exact comparison works because run_simplex starts at literal zeros; the other corners of
    // the first simplex then give NAN.
    return p == std::array<double, 3>{0, 0, 0} ? 1.0 : NAN;
}
// Finite for the four corners of the first simplex, not a number after.
double fails_after_setup(const std::array<double, 3>& p, int call) { return call < 4 ? bowl(p, call) : NAN; }

// GSL's handler is a plain function without a user pointer, so the count has to live outside it,
// and a test sets it to 0 before it relies on it.
int recorded_gsl_errors = 0;
void record_gsl_error(const char*, const char*, int, int) { ++recorded_gsl_errors; }

// iterations goes in as the number already used and comes out raised by those of this run, which
// lets several runs share one budget.
std::array<double, 3> run_simplex(test_objective& objective, int& iterations) {
    gsl_multimin_function function{&evaluate_test_objective, 3, &objective};
    return orientation_simplex(function, {0.0, 0.0, 0.0}, iterations);
}

TEST(orientation_simplex, stops_when_the_simplex_is_small) {
    test_objective objective{&bowl};
    int iterations = 0;
    const std::array<double, 3> best = run_simplex(objective, iterations);
    // Staying under the limit shows that the size of the simplex ended the run, not the budget.
    EXPECT_LT(iterations, FIT_MAX_ITERATIONS);
    EXPECT_LE(std::abs(best[0] - 0.3), FIT_SIZE_TOLERANCE);
    EXPECT_LE(std::abs(best[1] + 0.7), FIT_SIZE_TOLERANCE);
    EXPECT_LE(std::abs(best[2] - 0.2), FIT_SIZE_TOLERANCE);
}

struct budget_case {
    int before;
    int after;
};

class simplex_budget : public testing::TestWithParam<budget_case> {};

TEST_P(simplex_budget, stops_at_the_shared_budget_but_always_iterates_once) {
    // On this objective the simplex does not become small, so only the budget can end the run.
    test_objective objective{&slope};
    int iterations = GetParam().before;
    run_simplex(objective, iterations);
    EXPECT_EQ(iterations, GetParam().after);
}

// The limit is looked at after an iteration, not before: with the budget used up the count still
// rises by one, and from 7 over it goes to 8 over.
INSTANTIATE_TEST_SUITE_P(orientation_simplex, simplex_budget,
                         testing::Values(budget_case{0, FIT_MAX_ITERATIONS},
                                         budget_case{FIT_MAX_ITERATIONS - 1, FIT_MAX_ITERATIONS},
                                         budget_case{FIT_MAX_ITERATIONS, FIT_MAX_ITERATIONS + 1},
                                         budget_case{FIT_MAX_ITERATIONS + 7, FIT_MAX_ITERATIONS + 8}));

struct gsl_error_case {
    const char* name;
    double (*value)(const std::array<double, 3>&, int);
    int iterations;  // performed before the fit ends
};

class simplex_gsl_errors : public testing::TestWithParam<gsl_error_case> {};

TEST_P(simplex_gsl_errors, end_the_fit_with_the_start_point_instead_of_aborting) {
    recorded_gsl_errors = 0;
    gsl_error_handler_t* before = gsl_set_error_handler(&record_gsl_error);
    test_objective objective{GetParam().value};
    int iterations = 0;
    const std::array<double, 3> best = run_simplex(objective, iterations);
    // GSL has no call that only reads the handler, so putting the old one back also serves to
    // fetch the one in place.
    gsl_error_handler_t* after = gsl_set_error_handler(before);

    EXPECT_EQ(best, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(iterations, GetParam().iterations);
    EXPECT_EQ(recorded_gsl_errors, 0);   // returned as a status, not raised
    EXPECT_EQ(after, &record_gsl_error);  // the caller's handler is back
}

// A failure at setup comes before any iteration, hence 0. The failing iteration in the second case
// is counted, hence 1, and its point is not used.
INSTANTIATE_TEST_SUITE_P(orientation_simplex, simplex_gsl_errors,
                         testing::Values(gsl_error_case{"at_setup", &finite_at_start_only, 0},
                                         gsl_error_case{"in_an_iteration", &fails_after_setup, 1}),
                         [](const testing::TestParamInfo<gsl_error_case>& info) {
                             return std::string(info.param.name);
                         });

TEST(gsl_errors_returned, guards_released_out_of_order_keep_errors_off_until_the_last) {
    // Fits on several threads hold guards whose lifetimes overlap in any
    // order; GSL's one handler must stay off while any lives and come back
    // to the caller's afterwards.
    recorded_gsl_errors = 0;
    gsl_error_handler_t* before = gsl_set_error_handler(&record_gsl_error);
    // unique_ptr lets the guards go in the order they came, which guards in nested scopes could
    // not do.
    auto first = std::make_unique<gsl_errors_returned>();
    auto second = std::make_unique<gsl_errors_returned>();
    // If each guard just restored the handler it had found, this release would switch the
    // recording handler on while the second guard lives, and the last release would leave errors
    // switched off.
    first.reset();
    gsl_error("raised while the second guard lives", __FILE__, __LINE__, GSL_EINVAL);
    EXPECT_EQ(recorded_gsl_errors, 0);
    second.reset();
    // This error has to be recorded, which shows that the handler really is back and that the
    // count of 0 above was not due to a dead recorder.
    gsl_error("raised after both guards", __FILE__, __LINE__, GSL_EINVAL);
    EXPECT_EQ(recorded_gsl_errors, 1);
    EXPECT_EQ(gsl_set_error_handler(before), &record_gsl_error);
}

}  // namespace
