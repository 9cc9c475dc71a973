/*
 * Turns a pixel position into the text of the readout.
 */
#include "viewer/pixel_readout.h"

std::string pixel_readout_text(const image_record* image, int x, int y) {
    // Null is tested first because the later tests read through image; x equal to the width is
    // already outside.
    if (image == nullptr || image->pixels.empty() || x < 0 || x >= image->width || y < 0 || y >= image->height) {
        return PIXEL_READOUT_IDLE;
    }
    const std::int32_t value = image->at(x, y);
    const std::string shown = value == BLANK_VALUE ? "blank" : std::to_string(value);
    return "Pixel value: " + shown + "  (" + std::to_string(x) + "," + std::to_string(y) + ")";
}
