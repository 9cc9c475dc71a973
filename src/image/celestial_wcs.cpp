/*
 * Converts a 0-based pixel position to sky coordinates: the file's header is joined into one
 * string, wcslib parses it into a list of descriptions, and the first one that is two-dimensional,
 * celestial and valid at that pixel gives the answer.
 */
#include "image/celestial_wcs.h"

#include <wcslib/wcs.h>
#include <wcslib/wcshdr.h>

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
    wcs_list list;
    int rejected = 0;
    const int parsed = wcspih(header, keys, WCSHDR_all, 0, &rejected, &list.count, &list.wcs);
    // Freed before the parse result is tested, so a failed parse releases it too.
    fits_free_memory(header, &status);
    if (parsed != 0) return std::nullopt;
    for (int i = 0; i < list.count; ++i) {
        wcsprm& wcs = list.wcs[i];
        // wcsset must run first: it fills in lng and lat, the indices of the longitude and
        // latitude axes, negative when absent.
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
