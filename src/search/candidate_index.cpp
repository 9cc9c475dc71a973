// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/candidate_index.h"

#include <cstdio>

namespace {

// Builds the page as one string from front to back: the fixed head, the counts, a table row for
// each candidate, then the closing tags. An entry's text passes through an escaping function
// before it is appended, while formatted numbers go in as they are. Nothing is kept between calls
// and no file is written; the caller gets the string.
std::string number(const char* format, double value) {
    char text[64];
    // At most 63 characters fit; a longer result is cut short, not written past the array.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string cell(const std::string& text) { return "<td>" + html_escaped(text) + "</td>"; }

// Leaves the body open for candidate_index_html to close. The td.number rule applies only to cells
// that set that class.
const char* const PAGE_START =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Tarvelox candidates</title>\n"
    "<style>\n"
    "body { font-family: sans-serif; background: #222; color: #ddd; }\n"
    "table { border-collapse: collapse; }\n"
    "td, th { padding: 4px 8px; border-bottom: 1px solid #444; text-align: left; vertical-align: middle; }\n"
    "td.number { text-align: right; font-variant-numeric: tabular-nums; }\n"
    "img { width: 392px; height: 128px; image-rendering: pixelated; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

}  // namespace

// One pass over the input, so the ampersand of an inserted reference is not escaped again.
std::string html_escaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

std::string url_escaped(std::string_view name) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : name) {
        // Where char is signed, a byte such as 0xC3 would be negative and its shift would index
        // before the start of HEX.
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            escaped += c;
        } else {
            escaped += '%';
            // High half first: a space, 0x20, becomes %20, and the UTF-8 bytes C3 A9 become
            // %C3%A9.
            escaped += HEX[byte >> 4];
            escaped += HEX[byte & 0x0f];
        }
    }
    return escaped;
}

std::string candidate_index_html(const std::vector<indexed_candidate>& candidates, std::size_t pairs_searched) {
    std::string page = PAGE_START;
    page += "<h1>" + std::to_string(candidates.size()) + " candidates in " + std::to_string(pairs_searched) +
            " pairs searched</h1>\n";
    page += "<p>Each picture: the aligned template, the subject and their difference (grey: no change, "
            "white: brighter now).</p>\n";
    page += "<table>\n<tr><th>subject</th><th>template</th><th>rank</th><th>S/N</th><th>x</th><th>y</th>"
            "<th>RA</th><th>Dec</th><th>picture</th></tr>\n";
    for (const indexed_candidate& entry : candidates) {
        const candidate& c = entry.found;
        page += "<tr>" + cell(entry.subject) + cell(entry.template_name);
        page += "<td class=\"number\">" + std::to_string(c.rank) + "</td>";
        page += "<td class=\"number\">" + number("%.2f", c.snr) + "</td>";
        page += "<td class=\"number\">" + number("%.3f", c.x) + "</td>";
        page += "<td class=\"number\">" + number("%.3f", c.y) + "</td>";
        // Without a sky position both cells stay empty, which keeps the later columns in place.
        page += "<td class=\"number\">" + (c.sky ? number("%.7f", c.sky->ra_degrees) : "") + "</td>";
        page += "<td class=\"number\">" + (c.sky ? number("%.7f", c.sky->dec_degrees) : "") + "</td>";
        if (entry.picture.empty()) {
            page += "<td></td>";
        } else {
            // The URL escaping must come first: in the other order the references' own ampersands
            // and semicolons would be percent-encoded and the link would name another file.
            const std::string address = html_escaped(url_escaped(entry.picture));
            page += "<td><a href=\"" + address + "\"><img src=\"" + address + "\" alt=\"" +
                    html_escaped(entry.picture) + "\"></a></td>";
        }
        page += "</tr>\n";
    }
    page += "</table>\n</body>\n</html>\n";
    return page;
}
