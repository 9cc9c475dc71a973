// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/fits_header_cards.h"

#include <fitsio.h>

#include <algorithm>
#include <cctype>

#include "image/fits_open.h"

namespace {

constexpr std::size_t CARD_LENGTH = 80;
constexpr std::size_t KEYWORD_LENGTH = 8;

// The keyword of a card: its first eight characters without trailing blanks.
std::string keyword_of(const std::string& card) {
    std::string keyword = card.substr(0, std::min(card.size(), KEYWORD_LENGTH));
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    return keyword;
}

// A keyword made of prefix and one or more digits (NAXIS1, ZTILE2, TFORM10).
bool is_numbered(const std::string& keyword, const std::string& prefix) {
    // The size test asks for at least one character after the prefix, so a bare NAXIS or ZNAXIS
    // fails here and has to stand in the named list as well.
    if (keyword.size() <= prefix.size() || keyword.compare(0, prefix.size(), prefix) != 0) return false;
    // ZVAL1 passes, while ZVALUE fails at its U. The cast keeps isdigit defined for bytes above
    // 127 where char is signed.
    return std::all_of(keyword.begin() + static_cast<long>(prefix.size()), keyword.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The two COMMENT lines the FITS library writes into every header it makes.
bool is_library_boilerplate(const std::string& card) {
    // Testing the keyword first keeps a HISTORY card that happens to quote the same words.
    if (keyword_of(card) != "COMMENT") return false;
    return card.find("FITS (Flexible Image Transport System) format is") != std::string::npos ||
           card.find("and Astrophysics', volume 376, page 359") != std::string::npos;
}

}  // namespace

// The match is exact and case-sensitive, so the keyword must come without trailing blanks, as
// keyword_of gives it; an empty keyword is not structural.
bool is_structural_keyword(const std::string& keyword) {
    static const char* const named[] = {
        "SIMPLE",   "BITPIX",   "NAXIS",    "EXTEND",   "XTENSION", "PCOUNT",   "GCOUNT",   "GROUPS",
        "BSCALE",   "BZERO",    "BLANK",    "DATAMIN",  "DATAMAX",  "CHECKSUM", "DATASUM",  "EXTNAME",
        "EXTVER",   "EXTLEVEL", "INHERIT",  "DATE",     "END",      "ZIMAGE",   "ZBITPIX",  "ZNAXIS",
        "ZCMPTYPE", "ZQUANTIZ", "ZDITHER0", "ZSIMPLE",  "ZEXTEND",  "ZBLOCKED", "ZTENSION", "ZPCOUNT",
        "ZGCOUNT",  "ZHECKSUM", "ZDATASUM", "ZBLANK",   "ZSCALE",   "ZZERO",    "TFIELDS",  "THEAP",
        // A colour camera's mosaic: what the program writes is grey.
        "BAYERPAT", "COLORTYP", "XBAYROFF", "YBAYROFF"};
    for (const char* name : named) {
        if (keyword == name) return true;
    }
    for (const char* prefix : {"NAXIS", "ZNAXIS", "ZTILE", "ZNAME", "ZVAL", "TTYPE", "TFORM"}) {
        if (is_numbered(keyword, prefix)) return true;
    }
    return false;
}

bool fits_observation_cards(const std::string& path, std::vector<std::string>& cards, std::string& error) {
    // Cleared before the file is opened, so a failed call leaves an empty list rather than the
    // caller's earlier cards.
    cards.clear();
    int status = 0;
    fits_file_ptr file = fits_open_literal_image(path.c_str(), &status);
    char text[FLEN_STATUS] = "";
    if (!file) {
        fits_get_errstatus(status, text);
        error = "cannot open " + path + " as a FITS image (" + text + ")";
        return false;
    }
    const std::optional<std::string> header = fits_header_text(file.get(), true, status);
    if (!header) {
        fits_get_errstatus(status, text);
        error = "cannot read the header of " + path + " (" + text + ")";
        return false;
    }
    const std::string& all = *header;
    // The header is one run of text without line breaks, cut every 80 characters. An incomplete
    // tail is dropped: 200 characters give the cards at 0 and 80, and the last 40 are left.
    for (std::size_t start = 0; start + CARD_LENGTH <= all.size(); start += CARD_LENGTH) {
        const std::string card = all.substr(start, CARD_LENGTH);
        // A card of blanks has an empty keyword, which the structural test would let through; one
        // with text after a blank keyword is kept.
        if (card.find_first_not_of(' ') == std::string::npos) continue;
        // END does not stop the loop; it is left out here as a structural keyword.
        if (is_structural_keyword(keyword_of(card)) || is_library_boilerplate(card)) continue;
        cards.push_back(card);
    }
    return true;
}
