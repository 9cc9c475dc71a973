// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/candidate_list.h"

#include <cmath>

// Turns a pair's search result into list entries, leaving out what the user rejected on that same
// pair. Rejected places are looked up by both file names joined with a newline, template first, so
// that "ab" with "c" and "a" with "bc" get different keys.
std::string pair_key(const std::string& template_file, const std::string& subject_file) {
    return template_file + '\n' + subject_file;
}

bool is_rejected(const rejected_places& rejected, const std::string& pair, double x, double y) {
    const auto places = rejected.find(pair);
    if (places == rejected.end()) return false;
    for (const star_position& place : places->second) {
        // An offset of (1, 1) is 1.41 px and matches; (1.5, 0.5) is 1.58 px and does not.
        if (std::hypot(place.x - x, place.y - y) <= REJECTED_MATCH_RADIUS) return true;
    }
    return false;
}

std::vector<listed_candidate> candidates_to_list(const candidate_list& list, const std::string& template_file,
                                                 const std::string& subject_file, const rejected_places& rejected) {
    const std::string pair = pair_key(template_file, subject_file);
    std::vector<listed_candidate> listed;
    for (const candidate& found : list.kept) {
        // The order and ranks of list.kept stay as they are, so rejections leave gaps in the
        // ranks.
        if (!is_rejected(rejected, pair, found.x, found.y)) listed.push_back({template_file, subject_file, found});
    }
    return listed;
}
