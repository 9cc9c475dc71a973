// SPDX-License-Identifier: GPL-3.0-or-later
// Where on the sky a FITS image looks, as its header tells: the position the
// batch controller pairs files by when their object names cannot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/celestial_wcs.h"

// The sky position of the image that a header describes (its cards, 80
// characters each), taken from the first of these that the header holds in
// full:
// 1. the celestial WCS (wcslib), at the centre of the image: NAXIS1 x NAXIS2,
//    or ZNAXIS1 x ZNAXIS2 in the header of a tile-compressed image (a header
//    without the image size goes on to 2);
// 2. OBJCTRA and OBJCTDEC;
// 3. RA and DEC.
// A keyword pair is read as degrees when its values are plain numbers, and as
// sexagesimal hours and degrees ("19 59 41.99" / "+22 43 19.4", or with
// colons) otherwise. Nothing when no source gives a position on the sky.
std::optional<sky_position> header_sky_position(const std::string& cards);

// A right ascension in degrees [0, 360): a plain number is degrees, two or
// three fields separated by blanks or colons are hours, minutes and seconds.
// Nothing for any other text or a value out of range.
std::optional<double> right_ascension_degrees(std::string_view text);

// A declination in degrees [-90, 90]: a plain number, or degrees, minutes
// and seconds separated by blanks or colons, the sign on the degrees
// ("-00 30 00" is -0.5). Nothing for any other text or a value out of range.
std::optional<double> declination_degrees(std::string_view text);
