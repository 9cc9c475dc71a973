// SPDX-License-Identifier: GPL-3.0-or-later
// A static web page of a night's candidates: one row a candidate with its
// pair, rank, S/N, position and picture, for a look in any browser. Every
// text on it comes from file names on the user's disk, so it is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/candidates.h"

struct indexed_candidate {
    std::string subject;        // relative to FITS_PATH
    std::string template_name;  // relative to FITS_PATH
    candidate found;
    std::string picture;        // the stamp's file name beside the page; empty: none
};

// text with &, <, >, " and ' written as character references: safe in an
// element's text and in a quoted attribute.
std::string html_escaped(std::string_view text);

// A file name as a relative address: every byte but letters, digits and
// "-._~" percent-encoded, so that '#', '?', '%' or ':' in a name cannot turn
// it into another address.
std::string url_escaped(std::string_view name);

// The whole page (UTF-8 HTML), the candidates in the order given, with the
// number of pairs searched in its heading.
std::string candidate_index_html(const std::vector<indexed_candidate>& candidates, std::size_t pairs_searched);
