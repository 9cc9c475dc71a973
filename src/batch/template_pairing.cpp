// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/template_pairing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "batch/object_placeholders.h"

namespace {

// The first template from start in circle order with the subject's
// identifier that is not the subject's own file.
void pair_by_name(const filelist_entry& subject, filelist_entry* start, template_pairing& pairing) {
    bool saw_itself = false;
    filelist_entry* entry = start;
    // One full turn of the circular list, testing start itself first. start must not be null,
    // which pair_template ensures by returning early on an empty list.
    do {
        if (entry->identifier == subject.identifier) {
            if (!same_file(*entry, subject)) {
                pairing.match = entry;
                return;
            }
            saw_itself = true;
        }
        entry = entry->next;
    } while (entry != start);
    pairing.name_only_itself = saw_itself;
}

struct sky_candidate {
    double arcmin;
    filelist_entry* entry;
};

// Collects the templates within the radius, sorts them by separation and takes the nearest, or the
// one following after. The subject must have a position, which pair_template checks before the
// call.
void pair_by_sky(const filelist_entry& subject, const batch_list& templates, const filelist_entry* after,
                 template_pairing& pairing) {
    std::vector<sky_candidate> candidates;
    bool itself_near = false;
    filelist_entry* entry = templates.head;
    for (int i = 0; i < templates.count; ++i, entry = entry->next) {
        if (!entry->position) continue;
        const double arcmin = sky_separation_arcmin(*subject.position, *entry->position);
        if (same_file(*entry, subject)) {
            // The subject's own file can't be a match, but its being near is kept so that
            // template_missing_reason can say it was the only one.
            itself_near = itself_near || arcmin <= SKY_PAIRING_RADIUS_ARCMIN;
            continue;
        }
        // Set for a template at any distance, which lets the missing reason tell "none has a
        // position" from "none is near enough".
        pairing.templates_have_position = true;
        if (arcmin <= SKY_PAIRING_RADIUS_ARCMIN) candidates.push_back({arcmin, entry});
    }
    if (candidates.empty()) {
        pairing.sky_only_itself = itself_near;
        return;
    }
    // Nearest first; equally near ones in list order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const sky_candidate& a, const sky_candidate& b) { return a.arcmin < b.arcmin; });
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Steps on from the previous choice and wraps: with three candidates, after at index 2
        // gives (2 + 1) % 3 = 0, the nearest again. If after is not among them, chosen stays 0.
        if (candidates[i].entry == after) chosen = (i + 1) % candidates.size();
    }
    pairing.match = candidates[chosen].entry;
    pairing.by_sky = true;
}

std::string radius_text() {
    char text[32];
    std::snprintf(text, sizeof text, "%g'", SKY_PAIRING_RADIUS_ARCMIN);
    return text;
}

}  // namespace

bool same_file(const filelist_entry& a, const filelist_entry& b) {
    // An inode number is unique only within its device, so both must agree. Files not known count
    // as different.
    return a.file_known && b.file_known && a.device == b.device && a.inode == b.inode;
}

template_pairing pair_template(const filelist_entry& subject, const batch_list& templates,
                               const filelist_entry* after) {
    template_pairing pairing;
    if (templates.head == nullptr) return pairing;
    pairing.name_usable = !is_placeholder_identifier(subject.identifier);
    if (pairing.name_usable) {
        // Starting behind after lets repeated calls walk through all templates of the name; if
        // there is just one, the full turn comes back to it.
        filelist_entry* start = after != nullptr ? after->next : templates.head;
        pair_by_name(subject, start, pairing);
        if (pairing.match != nullptr) return pairing;
    }
    // Reached only when the name gave no match, so a template of the same name wins over a nearer
    // one of another name.
    if (subject.position) pair_by_sky(subject, templates, after, pairing);
    return pairing;
}

std::string template_missing_reason(const filelist_entry& subject, const batch_list& templates) {
    if (templates.head == nullptr) return "the template list is empty";
    // Pairs again from the head of the list, so the reason is drawn from the flags of the very
    // rules that found no match.
    const template_pairing pairing = pair_template(subject, templates);
    if (pairing.match != nullptr) return "";
    std::string reason;
    if (!pairing.name_usable) {
        reason =
            subject.object.empty() ? "it has no object name" : "its OBJECT '" + subject.object + "' is a placeholder";
        if (!subject.position) return reason + " and it has no sky position to pair by";
    } else if (pairing.name_only_itself) {
        reason = "the only file named " + subject.identifier + " is the subject itself";
    } else {
        reason = "no template is named " + subject.identifier;
    }
    if (!subject.position) return reason;
    if (pairing.sky_only_itself) {
        return reason + " and no file but the subject itself lies within " + radius_text() + " of its sky position";
    }
    if (!pairing.templates_have_position) return reason + " and no template has a sky position to pair by";
    return reason + " and no template lies within " + radius_text() + " of its sky position";
}
