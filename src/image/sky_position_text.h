// SPDX-License-Identifier: GPL-3.0-or-later
// A sky position as an observer reads it: right ascension in hours, minutes
// and seconds, declination in degrees, minutes and seconds of arc.
#pragma once

#include <string>

#include "image/celestial_wcs.h"

// "RA 12h34m56.7s Dec +12°34'56\"": the right ascension to a tenth of a
// second of time (brought into 0h to 24h), the declination signed, to a
// second of arc. Each is rounded as a whole, so 59.96 s carries into the
// next minute. Empty for a position that is not a number.
std::string sky_position_text(const sky_position& sky);
