// SPDX-License-Identifier: GPL-3.0-or-later
// Where an image pixel lies on the sky, through the celestial world
// coordinate system of the FITS file's image header (wcslib reads every
// standard projection and its distortion keys; nothing is written by hand).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct wcsprm;

struct sky_position {
    double ra_degrees = 0.0;
    double dec_degrees = 0.0;
};

// The celestial coordinate descriptions of one image header, parsed once and
// then asked for any number of pixels. Only the GUI thread or one worker may
// use one object at a time: wcslib keeps working values in it.
class celestial_wcs {
public:
    // The celestial WCS of the image in the FITS file at path; null when the
    // file cannot be read (a JPEG among them) or its header has none.
    static std::unique_ptr<celestial_wcs> read(const std::string& path);

    // The same from a header given as its cards (80 characters each, as
    // CFITSIO's fits_hdr2str or gzip_fits_header give them).
    static std::unique_ptr<celestial_wcs> from_cards(const std::string& cards);

    celestial_wcs(const celestial_wcs&) = delete;
    celestial_wcs& operator=(const celestial_wcs&) = delete;
    ~celestial_wcs();

    // The right ascension and declination of pixel (x, y) (0-based, pixel
    // centres at whole numbers), through the first description that converts
    // it; nothing when none does.
    std::optional<sky_position> sky_of(double x, double y);

    // The pixel (0-based) at a sky position, through the first description
    // that converts it; nothing when none does.
    std::optional<std::pair<double, double>> pixel_of(const sky_position& sky);

private:
    celestial_wcs(int count, wcsprm* list) : count(count), list(list) {}

    int count;                // descriptions in list
    wcsprm* list;             // as wcspih made them
    std::vector<int> usable;  // those with a celestial pair of axes, set up once, in header order
};

// fits_pixel_to_sky(path, x, y) reads the header of the file at path and
// converts one pixel: celestial_wcs::read(path)->sky_of(x, y), or nothing.
std::optional<sky_position> fits_pixel_to_sky(const std::string& path, double x, double y);

// The same for a header given as its cards: celestial_wcs::from_cards(cards)->sky_of(x, y), or nothing.
std::optional<sky_position> header_pixel_to_sky(const std::string& cards, double x, double y);

// The angle between two sky positions, in arcminutes (exact at every
// separation: the haversine form).
double sky_separation_arcmin(const sky_position& a, const sky_position& b);
