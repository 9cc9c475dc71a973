// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/pixel_readout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "image/display_transform.h"
#include "image/sky_position_text.h"

namespace {

// The shortest %g form that reads back as the same float: 6 significant
// digits where they suffice, up to the 9 that always do.
std::string float_text(float value) {
    char text[32];
    // Each try is read back and compared. 0.1 passes with 6 digits, while 16777215 becomes
    // 16777200 with 6 and 16777220 with 7, and passes only with 8. A NaN equals nothing, so it
    // runs through all the tries and keeps the last text.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

std::string difference_text(std::int32_t value, double noise) {
    // Difference images are stored about DIFFERENCE_ZERO, so subtracting it brings back the signed
    // value.
    const int difference = value - DIFFERENCE_ZERO;
    char text[64];
    // Without a finite, positive noise the division would mean nothing, so the S/N is left out. A
    // difference of 30 over a noise of 4 reads "Difference: +30, S/N +7.5".
    if (std::isfinite(noise) && noise > 0.0) {
        std::snprintf(text, sizeof text, "Difference: %+d, S/N %+.1f", difference, difference / noise);
    } else {
        std::snprintf(text, sizeof text, "Difference: %+d", difference);
    }
    return text;
}

// The file's value of pixel index i, when the image keeps the file's values.
std::optional<float> file_value(const image_record& image, std::size_t i) {
    // The two arrays share one index, so file values count as present only when there is one for
    // each pixel.
    if (image.file_values.size() != image.pixels.size()) return std::nullopt;
    return image.file_values[i];
}

}  // namespace

readout_source readout_source_of(viewer_state& viewer, int n) {
    readout_source source;
    if (n < TEMPLATE_SLOT || n > RESULT_SLOT) return source;
    source.image = shown_image(viewer, n);
    source.holds_difference = n == RESULT_SLOT && viewer.result_is_difference;
    // The aligned template and the Result lie in the subject's frame, so their sky positions come
    // from the subject's file. Only the template slot uses its own.
    const int file_slot = n == TEMPLATE_SLOT ? TEMPLATE_SLOT : SUBJECT_SLOT;
    if (source.image != nullptr && !viewer.slot_filename[file_slot].empty()) {
        // Folder and name are joined without a separator, so the folder has to end with its own.
        source.sky_frame = viewer.sky_frames.wcs_of(viewer.slot_folder[file_slot] + viewer.slot_filename[file_slot]);
    }
    return source;
}

std::string pixel_readout_text(const readout_source& source, int x, int y) {
    const image_record* image = source.image;
    // Positions outside the image, negative ones included, get the idle text; the index below
    // relies on this test.
    if (image == nullptr || image->pixels.empty() || x < 0 || x >= image->width || y < 0 || y >= image->height) {
        return PIXEL_READOUT_IDLE;
    }
    // Pixels lie row by row: in an image 100 wide, x 5 and y 2 give index 205. The cast comes
    // first, so the product is formed in size_t.
    const std::size_t i = static_cast<std::size_t>(y) * image->width + x;
    const std::int32_t value = image->pixels[i];
    const std::optional<float> in_file = file_value(*image, i);
    std::string text;
    // Blank is tested before the difference, or the blank marker itself would be shown as a
    // difference from DIFFERENCE_ZERO.
    if (value == BLANK_VALUE) {
        text = "Pixel value: blank";
        if (in_file && std::isfinite(*in_file)) text += " (file " + float_text(*in_file) + ")";
    } else if (source.holds_difference) {
        text = difference_text(value, image->sky_noise);
    } else {
        // The file's own number is preferred to the stored integer, which stands in when the image
        // keeps no file values.
        text = "Pixel value: " + (in_file ? float_text(*in_file) : std::to_string(value));
    }
    text += "  (" + std::to_string(x) + "," + std::to_string(y) + ")";
    if (source.sky_frame != nullptr) {
        // A frame may give no position for this pixel, or one with no text; the readout then ends
        // with the pixel coordinates.
        if (const std::optional<sky_position> sky = source.sky_frame->sky_of(x, y)) {
            const std::string sky_text = sky_position_text(*sky);
            if (!sky_text.empty()) text += "  " + sky_text;
        }
    }
    return text;
}
