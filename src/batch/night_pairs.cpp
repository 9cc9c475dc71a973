// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/night_pairs.h"

#include <set>

#include "batch/folder_scan.h"
#include "batch/template_pairing.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The part of subject below folder: the scan names a folder's files as the
// folder, one separator and the path below it.
std::string below_folder(const std::string& subject, const std::string& folder) {
    // A subject that does not begin with the folder's text keeps its whole name.
    if (folder.empty() || subject.compare(0, folder.size(), folder) != 0) return subject;
    std::size_t start = folder.size();
    while (start < subject.size() && is_separator(subject[start])) ++start;
    // When the folder given is itself the subject file, nothing is left below it, so the whole
    // name is used instead of an empty one.
    return start < subject.size() ? subject.substr(start) : subject;
}

// name, or when an earlier subject took it, name with the subject's number
// (and more if that is taken too) before "_aligned.fits".
std::string unique_name(const std::string& name, int number, std::set<std::string>& taken) {
    std::string candidate = name;
    // The stem is found by length alone, so name must end in "_aligned.fits", as
    // night_aligned_name makes it.
    const std::string stem = name.substr(0, name.size() - std::string("_aligned.fits").size());
    for (int extra = 0; taken.count(candidate) != 0; ++extra) {
        // For subject number 7, a taken "m31_aligned.fits" becomes "m31_7_aligned.fits", then
        // "m31_7-1_aligned.fits", and so on until a name is free.
        candidate = stem + "_" + std::to_string(number) + (extra > 0 ? "-" + std::to_string(extra) : "") +
                    "_aligned.fits";
    }
    taken.insert(candidate);
    return candidate;
}

void scan_folder(batch_list& list, const std::string& folder, const import_settings& reading,
                 std::vector<scan_skip>& skipped) {
    filelist_append(list.head, folder.c_str(), list.count, reading, skipped);
    // Appending does not sort. The sort also settles the numbers, which unique_name later puts
    // into output names, so it must come before pairing.
    filelist_sort(&list);
}

}  // namespace

// Flattens the path below the folder into one file name: with folder "n1", "n1/a/m31.fit" gives
// "a_m31_aligned.fits". Different subjects can end up with the same name, which is why
// night_pairs_of passes the result through unique_name.
std::string night_aligned_name(const std::string& subject, const std::string& subjects_folder) {
    std::string path = below_folder(subject, subjects_folder);
    std::size_t last_part = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (is_separator(path[i])) last_part = i + 1;
    }
    const std::size_t dot = path.rfind('.');
    // Only a dot inside the last part starts an extension: "v1.2/m31" and ".m31" are kept whole.
    if (dot != std::string::npos && dot > last_part) path.resize(dot);
    for (char& c : path) {
        if (is_separator(c)) c = '_';
    }
    return path + "_aligned.fits";
}

std::vector<night_pair> night_pairs_of(const batch_list& subjects, const batch_list& templates,
                                       const std::string& subjects_folder) {
    std::vector<night_pair> pairs;
    std::set<std::string> taken;
    filelist_entry* subject = subjects.head;
    // The circle has no null end, so count bounds the walk; an empty list never touches its null
    // head.
    for (int i = 0; i < subjects.count; ++i, subject = subject->next) {
        night_pair pair;
        pair.subject = subject->filename;
        pair.identifier = subject->identifier;
        const template_pairing pairing = pair_template(*subject, templates);
        if (pairing.match != nullptr) {
            pair.template_name = pairing.match->filename;
        } else if (!pairing.name_usable || pairing.name_only_itself) {
            // A reason is filled in only when no template matched and the name was unusable or
            // matched only itself; otherwise both fields keep their initial values.
            pair.missing_reason = template_missing_reason(*subject, templates);
        }
        pair.aligned_name = unique_name(night_aligned_name(subject->filename, subjects_folder), subject->number, taken);
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::vector<night_pair> night_pairs(const std::string& subjects_folder, const std::string& templates_folder,
                                    const import_settings& reading) {
    return night_plan_of(subjects_folder, templates_folder, reading).pairs;
}

night_plan night_plan_of(const std::string& subjects_folder, const std::string& templates_folder,
                         const import_settings& reading) {
    // Both lists free their entries on return, so nothing in the plan may point into them.
    batch_list subjects;
    batch_list templates;
    std::vector<scan_skip> subjects_skipped;
    std::vector<scan_skip> templates_skipped;
    scan_folder(subjects, subjects_folder, reading, subjects_skipped);
    scan_folder(templates, templates_folder, reading, templates_skipped);
    night_plan plan;
    plan.pairs = night_pairs_of(subjects, templates, subjects_folder);
    // Subjects come first, then templates, each in sorted order; a name found in both lists is
    // added twice.
    for (const batch_list* list : {&subjects, &templates}) {
        const filelist_entry* entry = list->head;
        for (int i = 0; entry != nullptr && i < list->count; ++i, entry = entry->next) plan.files.push_back(entry->filename);
    }
    for (const scan_skip& skip : subjects_skipped) plan.unread.push_back({skip.name, false, skip.reason});
    for (const scan_skip& skip : templates_skipped) plan.unread.push_back({skip.name, true, skip.reason});
    // Runs after both skip loops because it reads what they put into unread.
    for (const night_unread& unread : plan.unread) plan.files.push_back(unread.name);
    return plan;
}
