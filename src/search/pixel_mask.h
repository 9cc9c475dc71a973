// SPDX-License-Identifier: GPL-3.0-or-later
// Masks of the pixels a difference cannot use: blank or saturated pixels
// and the reach of the operations about them.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_record.h"

// 1 where the image's pixel is blank, not a valid value or saturated (at
// or above its clip_level: 65535, the top of the 16-bit working range, or
// 255 for an 8-bit picture), else 0.
std::vector<std::uint8_t> unusable_pixels(const image_record& image);

// The mask grown by radius pixels in every direction (a square of side
// 2 radius + 1 about each marked pixel).
std::vector<std::uint8_t> grow_mask(const std::vector<std::uint8_t>& mask, int width, int height, int radius);

// True when no pixel of the mask within radius of (x, y) is marked and the
// square lies within the frame.
bool mask_clear_around(const std::vector<std::uint8_t>& mask, int width, int height, int x, int y, int radius);
