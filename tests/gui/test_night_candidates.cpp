// SPDX-License-Identifier: GPL-3.0-or-later
// What the window keeps of a batch search, without a display: the night's
// candidates ranked across pairs, what a changed batch list keeps, and the
// pace and end the status line says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/night_candidates.h"

namespace {

// Fixes y at 10, so x alone tells the test candidates apart and the expectations can name them by
// it.
candidate found_at(double x, double score, int rank) {
    candidate c;
    c.x = x;
    c.y = 10.0;
    c.score = score;
    c.rank = rank;
    return c;
}

// The scores interleave across the two pairs, and both hold a candidate at 12. A ranking that went
// pair by pair, or that left the tie open, would therefore give another order. The third value of
// each entry is its place in the batch list, which settles the tie.
night_candidates two_pairs() {
    night_candidates night;
    night.searched[pair_key("t/A", "s/A")] = {"t/A", "s/A", 0, {found_at(10, 30.0, 1), found_at(20, 12.0, 2)}};
    night.searched[pair_key("t/B", "s/B")] = {"t/B", "s/B", 1, {found_at(30, 20.0, 1), found_at(40, 12.0, 2)}};
    return night;
}

TEST(night_candidates, ranked_by_score_across_pairs_ties_to_the_earlier_subject_rejected_ones_left_out) {
    night_candidates night = two_pairs();
    const std::vector<listed_candidate> listed = night_ranked(night, {});
    // Stops the test on a wrong count, since the lines below index both the list and the four
    // expected places.
    ASSERT_EQ(listed.size(), 4u);
    const double xs[] = {10, 30, 20, 40};  // 30, 20, then the tie at 12: A's before B's
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].found.x, xs[i]) << i;
        // Ranks are renumbered across the night: the candidate at x 30 is first in its own pair
        // but comes out second here.
        EXPECT_EQ(listed[i].found.rank, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(listed[1].subject_file, "s/B");
    EXPECT_EQ(night_index_of(listed, listed[2]), 2);
    rejected_places rejected;
    // The place is 0.2 and 0.1 off the candidate at (30, 10) and must still match it, so rejection
    // cannot rest on equal coordinates.
    rejected[pair_key("t/B", "s/B")].push_back({30.2, 10.1});
    const std::vector<listed_candidate> left = night_ranked(night, rejected);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(night_index_of(left, listed[1]), -1);
    // With the candidate at 30 gone, the one at 20 moves up from index 2 to 1 and must still be
    // found from its old entry.
    EXPECT_EQ(night_index_of(left, listed[2]), 1);
}

TEST(night_candidates, a_changed_list_keeps_only_its_own_pairs_at_their_new_places) {
    night_candidates night = two_pairs();
    // B now first, A paired with another template, C new.
    std::vector<night_pair> pairs(3);
    pairs[0].subject = "s/B", pairs[0].template_name = "t/B";
    // The subject is unchanged but the template differs, so the result searched with t/A must not
    // pass for this pair's.
    pairs[1].subject = "s/A", pairs[1].template_name = "t/A2";
    pairs[2].subject = "s/C";
    EXPECT_EQ(night_keep_only(night, pairs), 1u);
    ASSERT_EQ(night.searched.size(), 1u);
    EXPECT_EQ(night.searched.begin()->second.subject_file, "s/B");
    // B was at place 1 and now leads the list. A stale order would settle later ties by the old
    // list.
    EXPECT_EQ(night.searched.begin()->second.order, 0u);
}

TEST(night_candidates, the_status_line_says_the_pace_of_this_run_and_how_the_night_ended) {
    batch_tally tally;
    tally.pairs = 200;
    tally.done = 60;  // 40 kept from before, 20 searched in 10 s: 140 left at 2 a second
    tally.candidates = 12;
    // The pace counts only the 20 pairs of this run: 140 / 2 = 70 s. Counting all 60 done would
    // give 6 a second and about 23 s.
    EXPECT_EQ(batch_progress_text(tally, time_left_text(tally, 10.0, 20)),
              "Batch search: 60 of 200 pairs, 12 candidates, about 70 s left");
    // 20 pairs in 100 s is 0.2 a second, so 140 pairs need 700 s, or 11.7 minutes, rounded to 12.
    EXPECT_EQ(time_left_text(tally, 100.0, 20), "about 12 min left");
    EXPECT_EQ(time_left_text(tally, 10.0, 0), "");  // no pace yet

    struct ending {
        std::size_t done, candidates, with_candidates, failed, without_template;
        bool cancelled;
        const char* said;
    };
    // Between them the rows cover singular and plural wording, failure and template counts left
    // out when zero, and a cancelled run, which gives the pairs done out of the total.
    const ending endings[] = {
        {200, 31, 18, 0, 0, false, "Batch search: 200 pairs, 31 candidates in 18 pairs."},
        {200, 1, 1, 2, 3, false, "Batch search: 200 pairs, 1 candidate in 1 pair, 2 pairs failed, 3 without a template."},
        {57, 12, 8, 1, 0, true, "Batch search cancelled after 57 of 200 pairs: 12 candidates in 8 pairs, 1 pair failed."},
    };
    // One tally serves all rows, so each pass must set every field that varies; only the total of
    // 200 pairs carries over.
    for (const ending& e : endings) {
        tally.done = e.done;
        tally.candidates = e.candidates;
        tally.with_candidates = e.with_candidates;
        tally.failed = e.failed;
        tally.without_template = e.without_template;
        tally.cancelled = e.cancelled;
        EXPECT_EQ(batch_end_text(tally), e.said);
    }
}

}  // namespace
