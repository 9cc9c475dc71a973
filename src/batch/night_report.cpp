// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/night_report.h"

#include <cstdio>

#include "search/candidate_report.h"

namespace {

// Builds the records of the night's two tables as vectors of text: one for pairs and unreadable
// files, one for candidates. Fields match columns by position alone, so a header function and its
// record functions must change together, and a header and its records need the same searched flag.
// A value that does not exist becomes an empty field, which keeps the later columns in place.
// MESSAGE_COLUMN is the zero-based index of "message" in night_report_header.
constexpr std::size_t MESSAGE_COLUMN = 13;

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::vector<std::string> night_report_header(bool searched) {
    std::vector<std::string> header = {"subject",  "template", "object",    "status",   "x_offset",
                                       "y_offset", "rotation", "mirrored",  "matches",  "confirmed",
                                       "compared", "rms",      "seconds",   "message",  "scale",
                                       "model"};
    if (searched) header.insert(header.end(), {"candidates", "best_snr"});
    return header;
}

std::vector<std::string> night_report_fields(const night_pair& pair, const night_result& result, bool searched) {
    std::vector<std::string> fields = {pair.subject, pair.template_name, pair.identifier,
                                       night_status_word(result.status)};
    if (result.fitted) {
        const alignment_quality& q = result.quality;
        fields.insert(fields.end(), {formatted("%.6f", result.fit.x_offset), formatted("%.6f", result.fit.y_offset),
                                     formatted("%.9f", result.fit.rotation), result.fit.mirrored ? "1" : "0",
                                     std::to_string(q.matches), std::to_string(q.confirmed),
                                     std::to_string(q.compared), formatted("%.3f", q.rms)});
    } else {
        // Eight blanks stand for x_offset to rms, as many as the fitted branch inserts, so seconds
        // still lands at index 12 and message at 13.
        fields.resize(fields.size() + 8);
    }
    fields.push_back(result.status == night_status::no_template ? "" : formatted("%.3f", result.seconds));
    fields.push_back(result.message);
    // The alignment's scale and model, so that a pair of another pixel scale
    // is not read as the rigid orientation its first columns give.
    fields.push_back(result.fitted ? formatted("%.6f", transform_scale(result.fit)) : "");
    fields.push_back(result.fitted ? transform_model_name(result.fit.model) : "");
    if (searched) {
        fields.push_back(result.searched ? std::to_string(result.candidates.size()) : "");
        // front() is undefined on an empty vector, so the emptiness test has to come first.
        fields.push_back(result.searched && !result.candidates.empty()
                             ? formatted("%.2f", result.candidates.front().snr)
                             : "");
    }
    return fields;
}

std::vector<std::string> night_report_unread_fields(const night_unread& unread, bool searched) {
    // Sized from the header, the record has 16 blank fields, or 18 when searched, and the three
    // known ones are then filled by index.
    std::vector<std::string> fields(night_report_header(searched).size());
    fields[unread.is_template ? 1 : 0] = unread.name;
    fields[3] = night_status_word(night_status::failed);
    fields[MESSAGE_COLUMN] = unread.reason;
    return fields;
}

std::vector<std::string> night_candidates_header() {
    std::vector<std::string> header = {"subject", "template"};
    const std::vector<std::string> candidate_columns = candidate_report_header(false);
    header.insert(header.end(), candidate_columns.begin(), candidate_columns.end());
    header.push_back("template_8bit");
    return header;
}

std::vector<std::string> night_candidate_fields(const night_pair& pair, const candidate& found,
                                                bool picture_template) {
    // The order is that of night_candidates_header: the pair's two names, the candidate's own
    // fields, then the 8-bit flag.
    std::vector<std::string> fields = {pair.subject, pair.template_name};
    const std::vector<std::string> candidate_fields = candidate_report_fields(found, false, "");
    fields.insert(fields.end(), candidate_fields.begin(), candidate_fields.end());
    fields.push_back(picture_template ? "1" : "0");
    return fields;
}
