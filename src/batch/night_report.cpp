#include "batch/night_report.h"

#include <cstdio>

namespace {

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::vector<std::string> night_report_header() {
    return {"subject", "template", "object",    "status",   "x_offset", "y_offset", "rotation",
            "mirrored", "matches", "confirmed", "compared", "rms",      "seconds",  "message"};
}

std::vector<std::string> night_report_fields(const night_pair& pair, const night_result& result) {
    std::vector<std::string> fields = {pair.subject, pair.template_name, pair.identifier,
                                       night_status_word(result.status)};
    if (result.fitted) {
        const alignment_quality& q = result.quality;
        fields.insert(fields.end(), {formatted("%.6f", result.fit.x_offset), formatted("%.6f", result.fit.y_offset),
                                     formatted("%.9f", result.fit.rotation), result.fit.mirrored ? "1" : "0",
                                     std::to_string(q.matches), std::to_string(q.confirmed),
                                     std::to_string(q.compared), formatted("%.3f", q.rms)});
    } else {
        fields.resize(fields.size() + 8);
    }
    fields.push_back(result.status == night_status::no_template ? "" : formatted("%.3f", result.seconds));
    fields.push_back(result.message);
    return fields;
}

std::vector<std::string> night_report_unread_fields(const night_unread& unread) {
    std::vector<std::string> fields(night_report_header().size());
    fields[unread.is_template ? 1 : 0] = unread.name;
    fields[3] = night_status_word(night_status::failed);
    fields.back() = unread.reason;
    return fields;
}
