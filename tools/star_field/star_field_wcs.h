// SPDX-License-Identifier: GPL-3.0-or-later
// A TAN world coordinate system in a generated image's FITS header, true to
// the image: the template's tangent point at its centre, north up and east
// left; a subject's follows from its orientation, so that both headers put
// every star at the same sky position.
#pragma once

#include "star_field/star_field.h"

struct star_field_tan {
    double ra_degrees = 150.0;
    double dec_degrees = 20.0;
    double degrees_per_pixel = 0.0003;  // of the template
    // true: CD matrix and WCSAXES, as a solver writes it; false: CDELT only,
    // as a camera program writes its nominal pointing.
    bool solved = true;
};

// Adds the WCS cards to the FITS file at path (written by
// star_field_write_fits from image). Status 1 on failure.
void star_field_write_tan_wcs(const star_field_image& image, const star_field_tan& tan, const char* path,
                              int& status);
