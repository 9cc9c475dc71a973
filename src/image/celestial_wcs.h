// Where an image pixel lies on the sky, through the celestial world
// coordinate system of the FITS file's image header (wcslib reads every
// standard projection and its distortion keys; nothing is written by hand).
#pragma once

#include <optional>
#include <string>

struct sky_position {
    double ra_degrees = 0.0;
    double dec_degrees = 0.0;
};

// The right ascension and declination of pixel (x, y) (0-based, pixel
// centres at whole numbers) of the image in the FITS file at path; nothing
// when the file cannot be read or its header has no celestial WCS. For a
// JPEG, or any file without a header, nothing.
std::optional<sky_position> fits_pixel_to_sky(const std::string& path, double x, double y);

// The same for a header given as its cards (80 characters each, as CFITSIO's
// fits_hdr2str or gzip_fits_header give them).
std::optional<sky_position> header_pixel_to_sky(const std::string& cards, double x, double y);

// The angle between two sky positions, in arcminutes (exact at every
// separation: the haversine form).
double sky_separation_arcmin(const sky_position& a, const sky_position& b);
