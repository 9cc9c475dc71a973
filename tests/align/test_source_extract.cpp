// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "align/source_list.h"
#include "core/config.h"
#include "support/synthetic_stars.h"
#include "support/temp_folder.h"

namespace {

// Checks source extraction on small hand-made images and on random star fields. Table-driven cases
// build an image from a background, a few set pixels and a given sky level, run source_extract,
// and compare the held positions in order. Ranking cases do the same with isolated peaks, which
// shows the effect of brightness, ties and capacity. The field cases have no expected table: a
// plain rescan of the same image, built on source_list_insert, supplies the answer. The last two
// tests compare a generated field with its own brightest stars, and the logged list with exact
// text.
struct pixel {
    int x, y;
    std::int32_t value;
};

// The defaulted comparison is what lets EXPECT_EQ compare whole vectors of positions, so a wrong
// order fails just like a wrong pixel.
struct position {
    int x, y;
    bool operator==(const position&) const = default;
};

// A uniform image with a few pixels set; the sky level is given outright.
image_record small_image(int width, int height, std::int32_t background, const std::vector<pixel>& set,
                         std::int32_t sky) {
    // The pixels are set in the order given, so a later entry for the same position wins. The sky
    // level is stored as passed and not measured, which lets a case put it above the background.
    image_record image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, background);
    for (const pixel& p : set) image.at(p.x, p.y) = p.value;
    image.lower_decile = sky;
    return image;
}

// Reads the first count entries only; slots up to the capacity exist but hold no source.
std::vector<position> held_positions(const source_list& list) {
    std::vector<position> held;
    for (int i = 0; i < list.count; ++i) held.push_back({list.x[i], list.y[i]});
    return held;
}

struct extraction_case {
    // Becomes part of the test's name, so it must be unique within the suite and consist of
    // letters, digits and underscores.
    const char* name;
    int width, height;
    std::vector<pixel> set;
    std::vector<position> expected;  // brightest first
};

class source_extraction : public testing::TestWithParam<extraction_case> {};

TEST_P(source_extraction, finds_exactly_the_expected_sources) {
    const extraction_case& c = GetParam();
    // With the background at 100 and the sky at 101, untouched pixels lie one below the sky, so
    // they count as fainter on the ring of any peak above it.
    image_record image = small_image(c.width, c.height, 100, c.set, 101);
    source_list_ptr list = source_extract(image, 10);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacity(), 10);
    EXPECT_EQ(held_positions(*list), c.expected);
    // Slots past count must still be zero, so that lists can be compared as whole vectors, as the
    // field test does.
    for (int i = list->count; i < list->capacity(); ++i) {
        EXPECT_EQ(list->x[i], 0);
        EXPECT_EQ(list->y[i], 0);
        EXPECT_EQ(list->brightness[i], 0);
    }
}

// A peak at (10, 10) with some of its 16 ring pixels set to ring_value. They
// are taken in adjacent pairs or more, so that none of them is a source.
std::vector<pixel> peak_with_ring(int bright_ring_pixels, std::int32_t ring_value) {
    // The order matters, because any prefix the cases use must leave each ring pixel with an equal
    // neighbour, which fails the strict maximum test. Seven pixels, for instance, are three pairs
    // plus (13, 9), which touches (13, 10).
    const position ring[16] = {{13, 10}, {13, 11}, {7, 10}, {7, 11}, {10, 13}, {11, 13}, {13, 9},  {7, 9},
                               {9, 13},  {10, 7},  {11, 7}, {9, 7},  {12, 12}, {12, 8},  {8, 12}, {8, 8}};
    std::vector<pixel> set{{10, 10, 202}};  // 101 above the sky level of 101
    for (int i = 0; i < bright_ring_pixels; ++i) set.push_back({ring[i].x, ring[i].y, ring_value});
    return set;
}

// A source needs 3 pixels on every side for its ring. A width of 6 leaves no column to scan and 7
// leaves just x = 3; at 20 the valid range is 3 to 16, so 2 and 17 are refused in the edge case
// although they are bright.
INSTANTIATE_TEST_SUITE_P(
    align, source_extraction,
    testing::Values(
        extraction_case{"narrower_than_7", 6, 20, {{3, 10, 5000}}, {}},
        extraction_case{"lower_than_7", 20, 6, {{10, 3, 5000}}, {}},
        extraction_case{"just_7_by_7", 7, 7, {{3, 3, 5000}}, {{3, 3}}},
        extraction_case{"flat", 20, 20, {}, {}},
        extraction_case{"two_adjacent_equal_peaks", 20, 20, {{9, 10, 5000}, {10, 10, 5000}}, {}},
        extraction_case{"diagonal_equal_peaks", 20, 20, {{9, 9, 5000}, {10, 10, 5000}}, {}},
        extraction_case{"bright_pixel_beside_a_blank", 20, 20, {{10, 10, 60000}, {11, 11, BLANK_VALUE}}, {}},
        extraction_case{"blank_on_the_ring_only", 20, 20, {{10, 10, 60000}, {13, 10, BLANK_VALUE}}, {{10, 10}}},
        extraction_case{"single_bright_pixel", 20, 20, {{10, 10, 5000}}, {{10, 10}}},
        extraction_case{"edges_of_3_pixels", 20, 20,
                        {{2, 10, 5000}, {10, 2, 5001}, {17, 10, 5002}, {10, 17, 5003},
                         {3, 5, 6000}, {5, 3, 6001}, {16, 12, 6002}, {12, 16, 6003}},
                        {{12, 16}, {16, 12}, {5, 3}, {3, 5}}},
        // 8 of the 16 ring pixels as bright as the peak (relative to the sky)
        // leave 8 fainter: not enough. 7 leave 9.
        extraction_case{"ring_8_of_16_fainter", 20, 20, peak_with_ring(8, 202), {}},
        extraction_case{"ring_9_of_16_fainter", 20, 20, peak_with_ring(7, 202), {{10, 10}}},
        // 1.01 × (201 - 101) < 101 fails by a hair; 1.01 × (200 - 101) holds.
        extraction_case{"ring_within_1_percent", 20, 20, peak_with_ring(16, 201), {}},
        extraction_case{"ring_just_beyond_1_percent", 20, 20, peak_with_ring(16, 200), {{10, 10}}}),
    [](const testing::TestParamInfo<extraction_case>& info) { return std::string(info.param.name); });

// Isolated single-pixel peaks in scan order: row by row, then left to right.
image_record peaks_image(const std::vector<std::int32_t>& brightness) {
    std::vector<pixel> set;
    for (std::size_t i = 0; i < brightness.size(); ++i) {
        // Steps of 8 keep each peak off the others' rings, which reach 3 pixels. Four peaks fit in
        // a row and four rows stay inside the border of the 40-pixel image, so a case can hold at
        // most 16; a 17th would fall at y = 37, outside the scan.
        set.push_back({5 + 8 * static_cast<int>(i % 4), 5 + 8 * static_cast<int>(i / 4), brightness[i]});
    }
    return small_image(40, 40, 100, set, 101);
}

// Must follow the same layout as peaks_image, since expected results are given as scan indices and
// turned into positions here.
position peak_position(int i) { return {5 + 8 * (i % 4), 5 + 8 * (i / 4)}; }

struct ranking_case {
    const char* name;
    std::vector<std::int32_t> brightness;  // of the peaks in scan order
    int capacity;
    std::vector<int> expected;  // peaks held, by scan index, best first
};

class source_ranking : public testing::TestWithParam<ranking_case> {};

// Brightness is checked along with position, so an insertion that shifts one column of the list
// without the others is caught.
TEST_P(source_ranking, holds_the_brightest_later_found_first_on_ties) {
    const ranking_case& c = GetParam();
    source_list_ptr list = source_extract(peaks_image(c.brightness), c.capacity);
    std::vector<position> expected;
    for (int i : c.expected) expected.push_back(peak_position(i));
    EXPECT_EQ(held_positions(*list), expected);
    for (int i = 0; i < list->count; ++i) EXPECT_EQ(list->brightness[i], c.brightness[c.expected[i]]);
}

// In the tie for last place, capacity 3 holds 900, 800, 700 once three peaks are in. The second
// 700 equals the last entry and replaces it, then 600 is below it and is dropped, leaving indices
// 0, 2, 3. Zero and negative capacities must both give an empty list, not a null one.
INSTANTIATE_TEST_SUITE_P(
    align, source_ranking,
    testing::Values(ranking_case{"ranked_by_brightness", {500, 900, 700, 800}, 10, {1, 3, 2, 0}},
                    ranking_case{"equal_brightness_later_first", {700, 900, 700, 700}, 10, {1, 3, 2, 0}},
                    ranking_case{"capacity_keeps_the_brightest", {500, 900, 700, 800, 600, 1000}, 3, {5, 1, 3}},
                    ranking_case{"tie_for_last_place_later_stays", {900, 700, 800, 700, 600}, 3, {0, 2, 3}},
                    ranking_case{"capacity_zero", {900, 800}, 0, {}},
                    ranking_case{"negative_capacity", {900, 800}, -4, {}}),
    [](const testing::TestParamInfo<ranking_case>& info) { return std::string(info.param.name); });

TEST(source_list_insert, drops_sources_below_every_entry_and_shifts_the_rest) {
    source_list list(3);
    // The count is set to the capacity up front because insertion ranks against every slot, filled
    // or not, and leaves count alone.
    list.count = 3;
    source_list_insert(list, 1, 1, -5);  // below the unfilled entries
    EXPECT_EQ(list.brightness, (std::vector<std::int32_t>{0, 0, 0}));
    // The brightnesses go 10, 0, 0, then 30, 10, 0, then 30, 20, 10. The second 20 lands ahead of
    // the first and pushes the 10 out, hence x reads 2, 4, 3.
    source_list_insert(list, 1, 1, 10);
    source_list_insert(list, 2, 2, 30);
    source_list_insert(list, 3, 3, 20);
    source_list_insert(list, 4, 4, 20);
    EXPECT_EQ(list.brightness, (std::vector<std::int32_t>{30, 20, 20}));
    EXPECT_EQ(list.x, (std::vector<std::int32_t>{2, 4, 3}));
    source_list_insert(list, 5, 5, 19);  // fainter than all three
    EXPECT_EQ(list.x, (std::vector<std::int32_t>{2, 4, 3}));
    EXPECT_EQ(list.count, 3);
}

// The extraction exactly as it reads: every pixel through the local-maximum
// and ring tests, every source through the ranked insertion. The real one
// skips pixels that the insertion would drop; both must agree.
source_list_ptr straightforward_extract(const image_record& image, int capacity) {
    auto list = std::make_unique<source_list>(capacity);
    // Opens all slots to insertion, as the insertion test does; the true number of sources
    // replaces it after the scan.
    list->count = list->capacity();
    const double sky = image.lower_decile;
    int found = 0;
    // The margin of 3 keeps every ring read inside the image, so the loops need no bounds checks.
    // An image narrower or lower than 7 gives no iterations.
    for (int y = 3; y < image.height - 3; ++y) {
        for (int x = 3; x < image.width - 3; ++x) {
            const std::int32_t c = image.at(x, y);
            bool maximum = true;
            // Strictly brighter than all eight neighbours, so two equal touching peaks both fail.
            // A blank neighbour is tested for separately and refuses the pixel however bright it
            // is.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && (!(c > image.at(x + dx, y + dy)) || image.at(x + dx, y + dy) == BLANK_VALUE))
                        maximum = false;
            if (!maximum) continue;
            const int ring[16][2] = {{3, 0}, {-3, 0}, {0, 3}, {0, -3}, {3, 1},  {3, -1},  {-3, 1},  {-3, -1},
                                     {1, 3}, {-1, 3}, {1, -3}, {-1, -3}, {2, 2}, {2, -2}, {-2, 2}, {-2, -2}};
            int fainter = 0;
            // The 1 percent margin applies to the height above the sky, not to the raw value. A
            // blank ring pixel gets no special treatment and enters as its plain number.
            for (const auto& r : ring)
                if (1.01 * (image.at(x + r[0], y + r[1]) - sky) < (c - sky)) ++fainter;
            if (fainter <= 8) continue;
            // Must be decided before the insertion, which changes the last entry. The comparison
            // includes equality because a tie for last place gets in, and the capacity test keeps
            // the index from being -1.
            const bool held = list->capacity() > 0 && c >= list->brightness[list->capacity() - 1];
            source_list_insert(*list, x, y, c);
            if (held) ++found;
        }
    }
    // Counts every source that got in, including those pushed out later, so it can pass the
    // capacity: 900, 700, 800, 700, 600 into 3 slots gives 4, cut to 3.
    list->count = std::min(found, list->capacity());
    return list;
}

struct field_case {
    int stars;
    double noise;
    int capacity;
    std::uint32_t seed;
};

class source_extraction_field : public testing::TestWithParam<field_case> {};

TEST_P(source_extraction_field, agrees_with_the_straightforward_scan) {
    const field_case& c = GetParam();
    auto stars = synthetic_random_stars(c.stars, 300, 200, 4, 6.0, 200, 20000, 1.3, c.seed);
    image_ptr image = synthetic_star_image(300, 200, stars, 500, c.noise, c.seed + 1);
    // Holes of blank pixels, next to some stars.
    for (int i = 0; i < 40; ++i) image->at(20 + 7 * i, 50 + (i * 37) % 100) = BLANK_VALUE;
    source_list_ptr fast = source_extract(*image, c.capacity);
    source_list_ptr plain = straightforward_extract(*image, c.capacity);
    EXPECT_EQ(fast->count, plain->count);
    EXPECT_EQ(fast->x, plain->x);
    EXPECT_EQ(fast->y, plain->y);
    EXPECT_EQ(fast->brightness, plain->brightness);
    // Two empty lists would agree as well, so this makes sure the comparison had something to
    // compare.
    EXPECT_GT(fast->count, 0);
}

// Capacities run from well below the number of stars (20 for 60) to far above it (3000 for 5), so
// the agreement is tested under both strong and weak competition for slots.
INSTANTIATE_TEST_SUITE_P(align, source_extraction_field,
                         testing::Values(field_case{60, 8.0, 20, 11}, field_case{60, 8.0, 500, 12},
                                         field_case{200, 30.0, 100, 13}, field_case{30, 0.0, 50, 14},
                                         field_case{5, 20.0, 3000, 15}));

TEST(source_extraction, held_stars_of_a_field_are_the_brightest_stars) {
    auto stars = synthetic_random_stars(25, 256, 256, 8, 12.0, 3000, 30000, 1.5, 5);
    image_ptr image = synthetic_star_image(256, 256, stars, 800, 5.0, 6);
    source_list_ptr list = source_extract(*image, 10);
    ASSERT_EQ(list->count, 10);
    // Each star's peak pixel is the pixel nearest its centre; the list holds
    // the ten whose peak pixels are brightest, and no noise peak.
    std::vector<std::pair<std::int32_t, position>> peaks;
    for (const synthetic_star& star : stars) {
        const position p{static_cast<int>(std::lround(star.x)), static_cast<int>(std::lround(star.y))};
        peaks.push_back({image->at(p.x, p.y), p});
    }
    // Compares brightness alone, since position has no ordering. Equal peak pixels would come out
    // in no fixed order, so the field must have distinct values among its brightest stars.
    std::sort(peaks.begin(), peaks.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<position> expected;
    for (int i = 0; i < 10; ++i) expected.push_back(peaks[i].second);
    EXPECT_EQ(held_positions(*list), expected);
}

TEST(source_extraction, source_list_logs_every_held_source_with_its_width) {
    temp_folder folder;
    std::string log;
    {
        // The log goes to the current folder, so the extraction has to run while this object is
        // alive for the file to land in the temporary one.
        working_folder inside(folder.path());
        // Background 200 above a sky level of 101: the peaks stand 100 and
        // 50 times as high, so their widths follow from the contrast alone.
        image_record image = small_image(30, 20, 201, {{5, 6, 10101}, {20, 12, 5101}}, 101);
        source_extract(image, 5, true);
        log = read_text_file(folder.path() / "tarvelox.log");
    }
    // Heights above the sky are 10000 and 5000 against 100 for the background. The width picked is
    // the fifth smallest of ten, which belongs to a line with samples 2 pixels away: 2 / sqrt(2 ln
    // 100) = 0.659010 and 2 / sqrt(2 ln 50) = 0.715014. Only two rows appear although the capacity
    // is 5.
    EXPECT_EQ(log,
              "---- List of sources ----\n"
              " N   X   Y Bright Width\n"
              "  0   5   6 10101 0.659010\n"
              "  1  20  12 5101 0.715014\n"
              "-------------------------\n");
}

}  // namespace
