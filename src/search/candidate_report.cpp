// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/candidate_report.h"

#include <cstdio>

#include "platform/csv_writer.h"

namespace {

// The program never sets a locale, so printf writes a point for the decimals.
std::string number(const char* format, double value) {
    // A text of more than 63 characters is cut to fit: snprintf never writes past the buffer and
    // ends it with a null.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// The order here must match candidate_report_fields value for value, since nothing checks one
// against the other: eleven columns, or twelve with the reason last.
std::vector<std::string> candidate_report_header(bool with_reason) {
    std::vector<std::string> header = {"rank", "x",    "y",   "ra",         "dec",  "snr",
                                       "flux", "flux_err", "fwhm", "elongation", "score"};
    if (with_reason) header.push_back("reason");
    return header;
}

std::vector<std::string> candidate_report_fields(const candidate& found, bool with_reason, const std::string& reason) {
    // A candidate without a sky position still gives two empty texts for ra and dec, so snr and
    // all after it stay under their own headings.
    std::vector<std::string> fields = {std::to_string(found.rank),
                                       number("%.3f", found.x),
                                       number("%.3f", found.y),
                                       found.sky ? number("%.7f", found.sky->ra_degrees) : "",
                                       found.sky ? number("%.7f", found.sky->dec_degrees) : "",
                                       number("%.2f", found.snr),
                                       number("%.6g", found.flux),
                                       number("%.6g", found.flux_err),
                                       number("%.3f", found.fwhm),
                                       number("%.3f", found.elongation),
                                       number("%.3f", found.score)};
    if (with_reason) fields.push_back(reason);
    return fields;
}

// with_rejected decides both the extra rows and the reason column. Kept rows then carry an empty
// reason, so that every record has twelve fields. Rows keep each list's order, and find_candidates
// ranks each list from 1, so a rank can occur once in each.
std::string candidate_report_text(const candidate_list& list, bool with_rejected) {
    std::string text;
    csv_append_record(text, candidate_report_header(with_rejected));
    for (const candidate& c : list.kept) csv_append_record(text, candidate_report_fields(c, with_rejected, ""));
    if (!with_rejected) return text;
    for (const candidate& c : list.rejected) csv_append_record(text, candidate_report_fields(c, true, c.reason));
    // find_candidates leaves the reason of a faded star empty, as it passed the cuts, so the word
    // is given here.
    for (const candidate& c : list.faded) csv_append_record(text, candidate_report_fields(c, true, "faded"));
    return text;
}
