// SPDX-License-Identifier: GPL-3.0-or-later
// Whether an image header's celestial WCS is a fitted solution, good enough
// to place stars by, or only a nominal description of where the telescope
// pointed.
//
// The rule: the header has a celestial WCS that wcslib reads (CTYPE, CRVAL,
// CRPIX), with a full linear part (CDi_j or PCi_j cards: a camera program
// that knows only the pointing writes at most CDELT, with no rotation), and
// one sign that it was fitted on the stars:
//   - distortion terms of a fit: a CTYPE ending in -SIP or -TPV, or A_ORDER;
//   - a solver's own verdict: PLTSOLVD = T, or WCSERR = 0;
//   - WCSAXES with a TAN projection and the reference pixel inside the frame
//     (a solver's output; a nominal pointing puts no such card).
// Anything else with a WCS is nominal; RA/DEC pointing cards alone are no
// WCS at all.
#pragma once

#include <string>

enum class header_wcs_kind { none, nominal, fitted };

// The kind of the header (cards of 80 characters) of a width x height image.
header_wcs_kind header_wcs_kind_of(const std::string& cards, int width, int height);
