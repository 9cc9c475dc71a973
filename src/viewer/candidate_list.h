// SPDX-License-Identifier: GPL-3.0-or-later
// The candidates the window lists and steps through, and what it keeps of
// the searches behind them. GUI-thread state, no toolkit. Each listed
// candidate names the pair it was found on, so that one list can hold the
// candidates of many pairs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "search/candidates.h"
#include "viewer/pair_search.h"

struct listed_candidate {
    std::string template_file;
    std::string subject_file;
    candidate found;
};

// Where the user rejected candidates, in subject pixels, by pair.
using rejected_places = std::map<std::string, std::vector<star_position>>;

// How near a candidate lies to a rejected place to be the one rejected, px:
// a search made again finds it within a fraction of a pixel.
constexpr double REJECTED_MATCH_RADIUS = 1.5;

struct candidate_view_state {
    std::vector<listed_candidate> listed;  // what the panel lists and J, K step through, best first
    int current = -1;                      // index of the one on show; -1 before the first step
    // The search of the pair on show once it is back, and the load tags of
    // the slots it was made for: never used for other slots.
    std::shared_ptr<window_pair_search> result;
    std::uint64_t result_tags[2] = {0, 0};
    bool shown = false;            // the result is listed, drawn and in the Result slot
    bool wanted = false;           // the user asked for candidates: each pair on show shows its own once found
    int step_when_found = 0;       // J (+1) or K (-1) came before the search was back
    bool searching = false;        // a search of the slots with search_tags is under way
    std::uint64_t search_tags[2] = {0, 0};
    rejected_places rejected;      // kept while the window runs
};

// The key of a pair in rejected_places.
std::string pair_key(const std::string& template_file, const std::string& subject_file);

// True when (x, y) of this pair lies within REJECTED_MATCH_RADIUS of a place
// rejected on it.
bool is_rejected(const rejected_places& rejected, const std::string& pair, double x, double y);

// The kept candidates of a pair's search, best first, without those rejected.
std::vector<listed_candidate> candidates_to_list(const candidate_list& list, const std::string& template_file,
                                                 const std::string& subject_file, const rejected_places& rejected);
