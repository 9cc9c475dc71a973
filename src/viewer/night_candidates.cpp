// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/night_candidates.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Only a count of exactly 1 takes the singular, so zero reads "0 candidates".
std::string count_of(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What became of the pairs that were not searched.
std::string not_searched_text(const batch_tally& tally) {
    // Each part brings its own leading comma, so the text can be appended as it is and is empty
    // when both counts are zero. One failure and three subjects without a template give ", 1 pair
    // failed, 3 without a template".
    std::string text;
    if (tally.failed > 0) text += ", " + count_of(tally.failed, "pair", "pairs") + " failed";
    if (tally.without_template > 0) text += ", " + std::to_string(tally.without_template) + " without a template";
    return text;
}

}  // namespace

std::vector<listed_candidate> night_ranked(const night_candidates& night, const rejected_places& rejected) {
    struct ranked {
        const kept_pair* pair;
        const candidate* found;
    };
    // Pointers into night.searched are sorted instead of whole candidates. They hold because the
    // map is not changed in here, and the copies are made once the order is known.
    std::vector<ranked> all;
    for (const auto& [key, pair] : night.searched) {
        for (const candidate& found : pair.candidates) {
            if (!is_rejected(rejected, key, found.x, found.y)) all.push_back({&pair, &found});
        }
    }
    // std::sort does not keep equal elements in their old order, so the ties must be settled here.
    // Of two candidates with the same score, the one from the pair with order 0 comes before the
    // one with order 2. The file name separates pairs that share an order.
    std::sort(all.begin(), all.end(), [](const ranked& a, const ranked& b) {
        if (a.found->score != b.found->score) return a.found->score > b.found->score;
        if (a.pair->order != b.pair->order) return a.pair->order < b.pair->order;
        if (a.pair->subject_file != b.pair->subject_file) return a.pair->subject_file < b.pair->subject_file;
        return a.found->rank < b.found->rank;
    });
    std::vector<listed_candidate> listed;
    listed.reserve(all.size());
    for (const ranked& entry : all) {
        listed.push_back({entry.pair->template_file, entry.pair->subject_file, *entry.found});
        // The size is taken after the push, so ranks start at 1. Only the copy is renumbered; the
        // candidate in night keeps its rank within its own pair, which the sort needs next time.
        listed.back().found.rank = static_cast<int>(listed.size());
    }
    return listed;
}

int night_index_of(const std::vector<listed_candidate>& listed, const listed_candidate& entry) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const listed_candidate& other = listed[i];
        // The rank is left out of the comparison because it shifts when candidates are rejected.
        // Exact equality of the coordinates suits entries copied from the same kept candidate.
        if (other.subject_file == entry.subject_file && other.template_file == entry.template_file &&
            other.found.x == entry.found.x && other.found.y == entry.found.y) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::size_t night_keep_only(night_candidates& night, const std::vector<night_pair>& pairs) {
    std::map<std::string, std::size_t> order;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Subjects without a template get no entry but still count in i, so the order is the place
        // in the whole list. For a pair listed twice, at 2 and at 5, emplace keeps the first
        // place, 2.
        if (!pairs[i].template_name.empty()) order.emplace(pair_key(pairs[i].template_name, pairs[i].subject), i);
    }
    std::size_t gone = 0;
    for (auto kept = night.searched.begin(); kept != night.searched.end();) {
        const auto place = order.find(kept->first);
        if (place == order.end()) {
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns and advances by itself only in the other branch.
            kept = night.searched.erase(kept);
            ++gone;
        } else {
            kept->second.order = place->second;
            ++kept;
        }
    }
    return gone;
}

std::string time_left_text(const batch_tally& tally, double seconds_so_far, std::size_t done_this_run) {
    // These tests also guard the arithmetic below: no division by zero, and no wrap of the
    // unsigned pairs - done.
    if (done_this_run == 0 || tally.done >= tally.pairs || seconds_so_far <= 0.0) return "";
    // The pace comes from this run alone, since done may include pairs kept from an earlier one.
    // With 57 of 200 done, 10 of them in this run's 20 s, the pace is 2 s a pair; 143 pairs make
    // 286 s, shown as "about 5 min left".
    const double left = seconds_so_far / static_cast<double>(done_this_run) * static_cast<double>(tally.pairs - tally.done);
    // Seconds are held to at least 1, so the text does not say 0 s while pairs remain. Minutes
    // start at 90 s, which rounds to 2.
    if (left < 90.0) return "about " + std::to_string(std::max(1L, std::lround(left))) + " s left";
    return "about " + std::to_string(std::lround(left / 60.0)) + " min left";
}

std::string batch_progress_text(const batch_tally& tally, const std::string& time_left) {
    std::string text = "Batch search: " + std::to_string(tally.done) + " of " + std::to_string(tally.pairs) +
                       " pairs, " + count_of(tally.candidates, "candidate", "candidates");
    if (!time_left.empty()) text += ", " + time_left;
    return text;
}

std::string batch_end_text(const batch_tally& tally) {
    // The second count is of pairs that had candidates, not of pairs searched, so 31 candidates in
    // 18 of 200 pairs read "31 candidates in 18 pairs".
    const std::string found = count_of(tally.candidates, "candidate", "candidates") + " in " +
                              count_of(tally.with_candidates, "pair", "pairs");
    std::string text = tally.cancelled ? "Batch search cancelled after " + std::to_string(tally.done) + " of " +
                                             std::to_string(tally.pairs) + " pairs: " + found
                                       : "Batch search: " + count_of(tally.pairs, "pair", "pairs") + ", " + found;
    return text + not_searched_text(tally) + ".";
}
