// Removing hot pixels: sources much narrower than the seeing allows.
#include "align/source_list.h"
#include "shell/config.h"

namespace {
// A source narrower than this share of the seeing is a hot pixel.
constexpr double HOT_WIDTH_SHARE = 0.8;
}  // namespace

void comb_hotpixels(image_record& image, double seeing) {
    if (!FITS_COMB_HOTPIXELS) return;
    source_list_ptr sources = source_extract(image, MAX_STARS_EXTRACTED);
    for (int i = 0; i < sources->count; ++i) {
        const int x = sources->x[i];
        const int y = sources->y[i];
        // Measured on the image as combed so far.
        if (star_profile_width(image, x, y) < HOT_WIDTH_SHARE * seeing) {
            image.at(x, y) = BLANK_VALUE;
            image.at(x - 1, y) = BLANK_VALUE;
            image.at(x + 1, y) = BLANK_VALUE;
            image.at(x, y - 1) = BLANK_VALUE;
            image.at(x, y + 1) = BLANK_VALUE;
        }
    }
}
