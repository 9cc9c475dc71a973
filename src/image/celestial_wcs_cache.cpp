// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/celestial_wcs_cache.h"

#include <algorithm>

celestial_wcs* celestial_wcs_cache::wcs_of(const std::string& path) {
    const file_stamp stamp = file_stamp_of(path);
    auto found = std::find_if(entries.begin(), entries.end(), [&](const entry& e) { return e.path == path; });
    if (found == entries.end() || found->stamp != stamp) {
        // The outdated entry goes first, so that a path is held at most once.
        if (found != entries.end()) entries.erase(found);
        ++reads;
        entries.insert(entries.begin(), entry{path, stamp, stamp.exists ? celestial_wcs::read(path) : nullptr});
        if (entries.size() > CAPACITY) entries.pop_back();
    } else if (found != entries.begin()) {
        // Moves the found entry to the front and keeps the order of the rest: with A, B, C held,
        // asking for C gives C, A, B.
        std::rotate(entries.begin(), found, found + 1);
    }
    return entries.front().wcs.get();
}
