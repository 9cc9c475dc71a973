#include "image/celestial_wcs.h"

#include <wcslib/wcs.h>
#include <wcslib/wcshdr.h>

#include <algorithm>
#include <cmath>

#include "image/fits_open.h"

namespace {

// The header's coordinate descriptions, freed with it.
struct wcs_list {
    int count = 0;
    wcsprm* wcs = nullptr;
    ~wcs_list() {
        if (wcs != nullptr) wcsvfree(&count, &wcs);
    }
};

constexpr std::size_t CARD_LENGTH = 80;
constexpr double DEGREE = 3.14159265358979323846 / 180.0;

}  // namespace

std::optional<sky_position> fits_pixel_to_sky(const std::string& path, double x, double y) {
    int status = 0;
    fits_file_ptr file = fits_open_literal_image(path.c_str(), &status);
    if (!file) return std::nullopt;
    char* header = nullptr;
    int keys = 0;
    if (fits_hdr2str(file.get(), 1, nullptr, 0, &header, &keys, &status) != 0 || header == nullptr) {
        return std::nullopt;
    }
    const std::string cards(header, static_cast<std::size_t>(keys) * CARD_LENGTH);
    fits_free_memory(header, &status);
    return header_pixel_to_sky(cards, x, y);
}

std::optional<sky_position> header_pixel_to_sky(const std::string& cards, double x, double y) {
    // wcspih takes a writable header; with ctrl 0 it leaves it as it is.
    std::string header = cards;
    const int keys = static_cast<int>(header.size() / CARD_LENGTH);
    if (keys == 0) return std::nullopt;
    wcs_list list;
    int rejected = 0;
    if (wcspih(header.data(), keys, WCSHDR_all, 0, &rejected, &list.count, &list.wcs) != 0) return std::nullopt;
    for (int i = 0; i < list.count; ++i) {
        wcsprm& wcs = list.wcs[i];
        if (wcsset(&wcs) != 0 || wcs.naxis != 2 || wcs.lng < 0 || wcs.lat < 0) continue;
        // FITS counts pixels from 1.
        const double pixel[2] = {x + 1.0, y + 1.0};
        double intermediate[2], phi = 0.0, theta = 0.0, world[2];
        int invalid = 0;
        if (wcsp2s(&wcs, 1, 2, pixel, intermediate, &phi, &theta, world, &invalid) != 0 || invalid != 0) continue;
        return sky_position{world[wcs.lng], world[wcs.lat]};
    }
    return std::nullopt;
}

double sky_separation_arcmin(const sky_position& a, const sky_position& b) {
    const double dec_a = a.dec_degrees * DEGREE, dec_b = b.dec_degrees * DEGREE;
    const double half_dec = std::sin((dec_b - dec_a) / 2.0);
    const double half_ra = std::sin((b.ra_degrees - a.ra_degrees) * DEGREE / 2.0);
    const double h = half_dec * half_dec + std::cos(dec_a) * std::cos(dec_b) * half_ra * half_ra;
    return 2.0 * std::asin(std::sqrt(std::min(1.0, h))) / DEGREE * 60.0;
}
