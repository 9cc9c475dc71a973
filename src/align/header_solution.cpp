// SPDX-License-Identifier: GPL-3.0-or-later
// Telling a fitted WCS from a nominal one by the header's cards.
#include "align/header_solution.h"

#include <cstdlib>
#include <map>

#include "image/celestial_wcs.h"

namespace {

// Reads a header's cards once through wcslib and once as plain text, and decides from both what
// its WCS is worth. Cards that give no celestial WCS end the matter early; otherwise they become a
// keyword-to-value map, and the tests on it run from the linear part to the signs of a fit, any
// one of which suffices.
constexpr std::size_t CARD = 80;

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" '");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" '");
    return text.substr(first, last - first + 1);
}

// Keyword to value (quotes and comment taken off) of every valued card.
std::map<std::string, std::string> card_values(const std::string& cards) {
    std::map<std::string, std::string> values;
    // A trailing piece shorter than a card is ignored: 200 characters give two cards.
    for (std::size_t at = 0; at + CARD <= cards.size(); at += CARD) {
        const std::string card = cards.substr(at, CARD);
        // Cards without the value indicator in columns 9 and 10, such as COMMENT, HISTORY and END,
        // carry no value.
        if (card.compare(8, 2, "= ") != 0) continue;
        std::string value = card.substr(10);
        // A comment follows the first slash outside a quoted text.
        bool quoted = false;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A doubled quote inside a text flips this twice, so a later slash is still judged
            // correctly.
            if (value[i] == '\'') quoted = !quoted;
            if (value[i] == '/' && !quoted) {
                value.resize(i);
                break;
            }
        }
        // emplace keeps the first card when a keyword is repeated.
        values.emplace(trimmed(card.substr(0, 8)), trimmed(value));
    }
    return values;
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size test must come first, or the unsigned subtraction would wrap for a short text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

header_wcs_kind header_wcs_kind_of(const std::string& cards, int width, int height) {
    if (!celestial_wcs::from_cards(cards)) return header_wcs_kind::none;
    const std::map<std::string, std::string> values = card_values(cards);
    auto has = [&](const char* key) { return values.count(key) != 0; };
    auto value = [&](const char* key) { return has(key) ? values.at(key) : std::string(); };
    const bool full_linear = has("CD1_1") || has("CD1_2") || has("CD2_1") || has("CD2_2") || has("PC1_1") ||
                             has("PC1_2") || has("PC2_1") || has("PC2_2");
    if (!full_linear) return header_wcs_kind::nominal;
    const std::string ctype = value("CTYPE1");
    const bool distortion = ends_with(ctype, "-SIP") || ends_with(ctype, "-TPV") || has("A_ORDER");
    const bool solver_verdict = value("PLTSOLVD") == "T" || (has("WCSERR") && value("WCSERR") == "0");
    bool solver_axes = false;
    if (has("WCSAXES") && ends_with(ctype, "-TAN") && has("CRPIX1") && has("CRPIX2")) {
        // FITS pixels run from 0.5 to width + 0.5 across the frame.
        const double x = std::atof(value("CRPIX1").c_str()), y = std::atof(value("CRPIX2").c_str());
        // An unreadable number comes out of atof as 0, which lies outside the frame and so gives
        // no sign.
        solver_axes = x >= 0.5 && x <= width + 0.5 && y >= 0.5 && y <= height + 0.5;
    }
    return distortion || solver_verdict || solver_axes ? header_wcs_kind::fitted : header_wcs_kind::nominal;
}
