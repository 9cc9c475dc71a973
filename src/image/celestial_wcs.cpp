// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/celestial_wcs.h"

#include <wcslib/wcs.h>
#include <wcslib/wcshdr.h>

#include <algorithm>
#include <cmath>

#include "image/fits_open.h"

namespace {

// A 2-axis description with celestial longitude and latitude, set up for use.
bool usable_for_sky(wcsprm& wcs) { return wcsset(&wcs) == 0 && wcs.naxis == 2 && wcs.lng >= 0 && wcs.lat >= 0; }

// Length of one header card; from_cards divides by it to get the number of cards that wcspih asks
// for.
constexpr std::size_t CARD_LENGTH = 80;
// Radians in one degree: multiplying turns degrees into radians, dividing turns them back.
constexpr double DEGREE = 3.14159265358979323846 / 180.0;

}  // namespace

std::unique_ptr<celestial_wcs> celestial_wcs::read(const std::string& path) {
    int status = 0;
    fits_file_ptr file = fits_open_literal_image(path.c_str(), &status);
    if (!file) return nullptr;
    const std::optional<std::string> cards = fits_header_text(file.get(), false, status);
    return cards ? from_cards(*cards) : nullptr;
}

std::unique_ptr<celestial_wcs> celestial_wcs::from_cards(const std::string& cards) {
    // wcspih takes a writable header; with ctrl 0 it leaves it as it is.
    std::string header = cards;
    // Only whole cards count: 2880 characters give 36 cards, and so do 2890. An empty header or
    // one shorter than a card gives 0 and ends here.
    const int keys = static_cast<int>(header.size() / CARD_LENGTH);
    if (keys == 0) return nullptr;
    int rejected = 0;
    int count = 0;
    wcsprm* list = nullptr;
    const int parsed = wcspih(header.data(), keys, WCSHDR_all, 0, &rejected, &count, &list);
    if (parsed != 0) {
        // No object owns the list yet, so whatever wcspih had allocated before it failed must be
        // released here.
        if (list != nullptr) wcsvfree(&count, &list);
        return nullptr;
    }
    // From here on the object owns the list, so the null return below frees it through the
    // destructor. The constructor is private, which rules out std::make_unique.
    std::unique_ptr<celestial_wcs> wcs(new celestial_wcs(count, list));
    for (int i = 0; i < count; ++i) {
        // The test also runs wcsset on the description, so it is set up once here. Indices are
        // kept rather than copies, because wcsvfree needs the whole list as it was made.
        if (usable_for_sky(list[i])) wcs->usable.push_back(i);
    }
    if (wcs->usable.empty()) return nullptr;
    return wcs;
}

celestial_wcs::~celestial_wcs() {
    if (list != nullptr) wcsvfree(&count, &list);
}

std::optional<sky_position> celestial_wcs::sky_of(double x, double y) {
    for (const int i : usable) {
        wcsprm& wcs = list[i];
        // FITS counts pixels from 1.
        const double pixel[2] = {x + 1.0, y + 1.0};
        double intermediate[2], phi = 0.0, theta = 0.0, world[2];
        int invalid = 0;
        // Converts one coordinate of two elements. A pixel that this description cannot convert,
        // such as one outside the projection's range, moves on to the next description instead of
        // failing the call.
        if (wcsp2s(&wcs, 1, 2, pixel, intermediate, &phi, &theta, world, &invalid) != 0 || invalid != 0) continue;
        // The header decides the order of the axes: with declination first, lng is 1 and lat is 0.
        return sky_position{world[wcs.lng], world[wcs.lat]};
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> celestial_wcs::pixel_of(const sky_position& sky) {
    for (const int i : usable) {
        wcsprm& wcs = list[i];
        double world[2];
        // The inverse of sky_of: each angle goes to the axis the header gave it, and the two
        // indices together fill both elements of world.
        world[wcs.lng] = sky.ra_degrees;
        world[wcs.lat] = sky.dec_degrees;
        double phi = 0.0, theta = 0.0, intermediate[2], pixel[2];
        int invalid = 0;
        if (wcss2p(&wcs, 1, 2, world, &phi, &theta, intermediate, pixel, &invalid) != 0 || invalid != 0) continue;
        // Back from the FITS count to the 0-based one: FITS pixel 1.0 becomes 0.0.
        return std::make_pair(pixel[0] - 1.0, pixel[1] - 1.0);
    }
    return std::nullopt;
}

std::optional<sky_position> fits_pixel_to_sky(const std::string& path, double x, double y) {
    // The header is read and parsed on every call, so a caller with many pixels of one file does
    // better to keep one celestial_wcs.
    const std::unique_ptr<celestial_wcs> wcs = celestial_wcs::read(path);
    if (!wcs) return std::nullopt;
    return wcs->sky_of(x, y);
}

std::optional<sky_position> header_pixel_to_sky(const std::string& cards, double x, double y) {
    const std::unique_ptr<celestial_wcs> wcs = celestial_wcs::from_cards(cards);
    if (!wcs) return std::nullopt;
    return wcs->sky_of(x, y);
}

double sky_separation_arcmin(const sky_position& a, const sky_position& b) {
    const double dec_a = a.dec_degrees * DEGREE, dec_b = b.dec_degrees * DEGREE;
    const double half_dec = std::sin((dec_b - dec_a) / 2.0);
    // The right ascensions need no wrapping at 360 degrees, since the sine is squared: 359.5 and
    // 0.5 differ by 359, and the half, 179.5, has the same squared sine as 0.5. On the equator
    // that gives 1 degree, or 60 arcminutes.
    const double half_ra = std::sin((b.ra_degrees - a.ra_degrees) * DEGREE / 2.0);
    const double h = half_dec * half_dec + std::cos(dec_a) * std::cos(dec_b) * half_ra * half_ra;
    // For nearly opposite positions rounding can lift h just above 1, where asin would give NaN;
    // hence the cap.
    return 2.0 * std::asin(std::sqrt(std::min(1.0, h))) / DEGREE * 60.0;
}
