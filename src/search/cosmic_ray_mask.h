// SPDX-License-Identifier: GPL-3.0-or-later
// Cosmic-ray hits and hot pixels: single pixels (or short tracks) sharper
// than the image's stars can be, found before an image is convolved, where
// a kernel would smear them into star-like blobs.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_record.h"

struct sharp_hit_settings {
    // A star's profile is taken no sharper than this share of the image's
    // measured Gaussian sigma: the stars' widths scatter about the median,
    // and a star centred on a pixel has the lowest neighbours it can have
    // (at its peak, and across the slope on its flanks).
    double sharpest_star_share = 0.8;
    double threshold_sigma = 5.0;  // how far above the noise the pixel must exceed what a star allows
    // With the other image of the pair given: a hit is marked only where the
    // other image's brightest pixel about it rises less than this share of
    // the hit's height above its own background (a star shows in both).
    double counterpart_share = 0.5;
    // A pixel is a hit as well where its Laplacian edge exceeds the largest
    // share of its fine structure the sharpest star reaches by this factor.
    double edge_margin = 3.0;
};

// 1 at each pixel whose two nearest neighbours
// along a row or a column (the lower pair) hold less light above the local
// background (the median of the ring 3 px out) than a star of Gaussian
// sigma star_sigma would beside that peak, by more than threshold_sigma
// times the noise of that comparison (sky noise, and Poisson noise with
// gain electrons per ADU where gain > 0); and at its 8 neighbours, which a
// short track or the resampling's spread also reaches. other, when given,
// is the pair's other image in the same frame (see counterpart_share). The
// outermost 3 px of the frame are never marked.
std::vector<std::uint8_t> sharp_hits(const image_record& image, double star_sigma, double sky_noise, double gain,
                                     const image_record* other = nullptr, const sharp_hit_settings& settings = {});
