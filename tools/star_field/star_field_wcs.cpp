// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a true TAN WCS into a generated image's header.
#include "star_field/star_field_wcs.h"

#include <fitsio.h>

#include <cmath>

void star_field_write_tan_wcs(const star_field_image& image, const star_field_tan& tan, const char* path,
                              int& status) {
    fitsfile* file = nullptr;
    int s = 0;
    if (fits_open_file(&file, path, READWRITE, &s) != 0) {
        status = 1;
        return;
    }
    // Template pixels: intermediate = D (p - crpix), D = scale (-1 0 / 0 1).
    const double d = tan.degrees_per_pixel;
    double cd[2][2] = {{-d, 0.0}, {0.0, d}};
    double crpix[2] = {(image.width + 1) / 2.0, (image.height + 1) / 2.0};
    if (image.is_subject) {
        // A subject pixel maps onto the template by L M (L its linear part,
        // M the mirroring): its matrix is D L M, and its reference pixel the
        // subject pixel on the template's.
        const star_field_orientation& o = image.orientation;
        const double c = o.scale * std::cos(o.rotation), n = o.scale * std::sin(o.rotation);
        const double m = o.mirrored ? -1.0 : 1.0;
        const double l[2][2] = {{c * m, n}, {-n * m, c}};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) cd[i][j] = (i == 0 ? -d : d) * l[i][j];
        const star_field_point at = star_field_to_subject(o, crpix[0] - 1.0, crpix[1] - 1.0);
        crpix[0] = at.x + 1.0;
        crpix[1] = at.y + 1.0;
    }
    char ra[] = "RA---TAN", dec[] = "DEC--TAN";
    if (tan.solved) {
        int axes = 2;
        fits_update_key(file, TINT, "WCSAXES", &axes, "number of WCS axes", &s);
    }
    fits_update_key(file, TSTRING, "CTYPE1", ra, "gnomonic projection", &s);
    fits_update_key(file, TSTRING, "CTYPE2", dec, "gnomonic projection", &s);
    double crval[2] = {tan.ra_degrees, tan.dec_degrees};
    fits_update_key(file, TDOUBLE, "CRVAL1", &crval[0], nullptr, &s);
    fits_update_key(file, TDOUBLE, "CRVAL2", &crval[1], nullptr, &s);
    fits_update_key(file, TDOUBLE, "CRPIX1", &crpix[0], nullptr, &s);
    fits_update_key(file, TDOUBLE, "CRPIX2", &crpix[1], nullptr, &s);
    if (tan.solved) {
        fits_update_key(file, TDOUBLE, "CD1_1", &cd[0][0], nullptr, &s);
        fits_update_key(file, TDOUBLE, "CD1_2", &cd[0][1], nullptr, &s);
        fits_update_key(file, TDOUBLE, "CD2_1", &cd[1][0], nullptr, &s);
        fits_update_key(file, TDOUBLE, "CD2_2", &cd[1][1], nullptr, &s);
    } else {
        double cdelt[2] = {-d, d};
        fits_update_key(file, TDOUBLE, "CDELT1", &cdelt[0], nullptr, &s);
        fits_update_key(file, TDOUBLE, "CDELT2", &cdelt[1], nullptr, &s);
    }
    fits_close_file(file, &s);
    if (s != 0) status = 1;
}
