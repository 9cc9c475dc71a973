// SPDX-License-Identifier: GPL-3.0-or-later
// Removing hot pixels: sources much narrower than the seeing allows.
#include "align/source_list.h"

namespace {
// A source narrower than this share of the seeing is a hot pixel.
constexpr double HOT_WIDTH_SHARE = 0.8;
}  // namespace

void comb_hotpixels(image_record& image, double seeing, const alignment_settings& settings,
                    std::vector<pixel_change>* changes) {
    if (!settings.comb_hotpixels) return;
    source_list_ptr sources = source_extract(image, settings.max_stars_extracted, settings.list_sources);
    auto blank = [&](int x, int y) {
        const std::size_t index = static_cast<std::size_t>(y) * image.width + x;
        if (changes != nullptr) changes->push_back({index, image.pixels[index]});
        image.pixels[index] = BLANK_VALUE;
    };
    for (int i = 0; i < sources->count; ++i) {
        const int x = sources->x[i];
        const int y = sources->y[i];
        // Measured on the image as combed so far.
        if (star_profile_width(image, x, y) < HOT_WIDTH_SHARE * seeing) {
            blank(x, y);
            blank(x - 1, y);
            blank(x + 1, y);
            blank(x, y - 1);
            blank(x, y + 1);
        }
    }
}

void comb_undo(image_record& image, const std::vector<pixel_change>& changes) {
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        image.pixels[change->index] = change->previous;
    }
}
