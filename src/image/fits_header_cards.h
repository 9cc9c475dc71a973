// SPDX-License-Identifier: GPL-3.0-or-later
// The header cards of a FITS image that describe its observation (OBJECT,
// DATE-OBS, EXPTIME, FILTER, TELESCOP, the WCS keys, COMMENT and HISTORY
// cards and the like), for a file written from that image to carry them on.
#pragma once

#include <string>
#include <vector>

// True when a card with this keyword describes how the file holds its data
// rather than the observation: SIMPLE, BITPIX, NAXIS and NAXISn, EXTEND,
// XTENSION, PCOUNT, GCOUNT, BSCALE, BZERO, BLANK, DATAMIN, DATAMAX, the
// checksums, the extension's name and level, the tile compression's keys,
// DATE (the file's own date), END, and the keys of a colour camera's mosaic
// (BAYERPAT, COLORTYP, XBAYROFF, YBAYROFF: the image written from one is its
// grey luminance). A writer makes these anew or leaves them out.
bool is_structural_keyword(const std::string& keyword);

// The 80-character cards of the header of the file's image (the unit
// fits_open_literal_image opens; a tile-compressed image in its uncompressed
// form), in order, without the structural ones, blank cards and the FITS
// library's two standard COMMENT lines. False with the reason in error when
// the file cannot be read as a FITS image.
bool fits_observation_cards(const std::string& path, std::vector<std::string>& cards, std::string& error);
