// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the pixel readout under the image: the value of the pixel
// under the pointer as the slot on show holds it, its place, and where it
// lies on the sky.
#pragma once

#include <string>

#include "image/celestial_wcs.h"
#include "image/image_record.h"
#include "viewer/viewer_state.h"

constexpr const char* PIXEL_READOUT_IDLE = "Pixel value: --  (--,--)";

// What the readout of one slot reads.
struct readout_source {
    const image_record* image = nullptr;  // the image as shown; null when the slot is empty
    // The image is a difference about DIFFERENCE_ZERO, whose noise is its sky_noise.
    bool holds_difference = false;
    celestial_wcs* sky_frame = nullptr;  // the WCS of the file whose frame the image is in; null when none
};

// The source of slot n: its image as shown (shown_image), whether it is the
// difference, and the WCS of the file whose frame it is in: the template
// file's for the template slot, the subject file's for the others (the
// aligned template and the difference are in the subject's frame). The
// WCS comes from the viewer's cache, which reads a header once per file and
// stamp.
readout_source readout_source_of(viewer_state& viewer, int n);

// The readout for pixel (x, y) of the source's image; the idle text outside
// the image or without one. "Pixel value: V  (x,y)", where V is
//   - the value as the file holds it for an image that keeps its file's
//     values (floats, 32-bit sums, colour), in as few digits as give back
//     the same float ("185.9258");
//   - the signed difference for a difference, with its signal to noise
//     ("Difference: +2492, S/N +8.3  (x,y)", without the S/N when the noise
//     is unknown);
//   - the pixel's value otherwise;
//   - "blank" for a blank pixel, followed for such an image by the file's
//     value when it holds a number there ("blank (file 0)").
// With a sky frame, "  RA 12h34m56.7s Dec +12°34'56\"" follows.
std::string pixel_readout_text(const readout_source& source, int x, int y);
