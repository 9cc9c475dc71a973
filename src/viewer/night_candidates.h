// SPDX-License-Identifier: GPL-3.0-or-later
// What the window keeps of a batch search: each pair's candidates (never its
// images), the night's candidates ranked across pairs, and the counts the
// status line and the progress bar say. GUI-thread state, no toolkit.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "batch/night_pairs.h"
#include "search/candidates.h"
#include "viewer/candidate_list.h"

// One pair's search as the batch kept it.
struct kept_pair {
    std::string template_file;
    std::string subject_file;
    std::size_t order = 0;             // the subject's place in the batch list, for ties in the ranking
    std::vector<candidate> candidates; // kept, best first
};

struct night_candidates {
    std::map<std::string, kept_pair> searched;  // by pair_key
    bool listed = false;  // the panel lists the night's candidates rather than one pair's
};

// The night's candidates, best score first (ties: the earlier subject, then
// its own rank), without those rejected; each carries its place in this
// list as its rank.
std::vector<listed_candidate> night_ranked(const night_candidates& night, const rejected_places& rejected);

// Where entry lies in listed (same pair, same place); -1 when it is not there.
int night_index_of(const std::vector<listed_candidate>& listed, const listed_candidate& entry);

// Forgets the kept searches of pairs that are not among pairs (by their
// subject and template); the others take their new place in the list.
// Returns how many went.
std::size_t night_keep_only(night_candidates& night, const std::vector<night_pair>& pairs);

// How far a batch search has come.
struct batch_tally {
    std::size_t pairs = 0;        // in the batch list
    std::size_t done = 0;         // ended, searched or not
    std::size_t searched = 0;     // searched to their candidates (this run or kept from an earlier one)
    std::size_t with_candidates = 0;
    std::size_t candidates = 0;
    std::size_t without_template = 0;
    std::size_t failed = 0;       // with a template but not searched: the alignment refused, a read failed
    bool cancelled = false;
};

// "about 40 s left", "about 3 min left"; empty while nothing has ended yet
// (no pace known) or nothing is left.
std::string time_left_text(const batch_tally& tally, double seconds_so_far, std::size_t done_this_run);

// "Batch search: 57 of 200 pairs, 12 candidates, about 40 s left".
std::string batch_progress_text(const batch_tally& tally, const std::string& time_left);

// "Batch search: 200 pairs, 31 candidates in 18 pairs", or "Batch search
// cancelled after 57 of 200 pairs, ...", then the pairs not searched and why.
std::string batch_end_text(const batch_tally& tally);
