// SPDX-License-Identifier: GPL-3.0-or-later
// Resampling the template into the subject's frame where the two differ in
// pixel scale: each output pixel is a Lanczos-3 read of the template about
// the point the transform carries it to, the kernel widened to the template
// pixels one subject pixel spans when the template is reduced. A reduced
// template so keeps the light of each star (every template pixel adds to
// the output pixels its footprint covers, not only the one it is nearest
// to), and an enlarged one is interpolated without the cubic's corners.
#pragma once

#include <cstddef>

#include "align/pixel_transform.h"
#include "image/image_record.h"

// Whether a transform's scale is far enough from 1 for this resampling
// rather than the cubic read (within 10%, a subject pixel spans about one
// template pixel, and the cubic keeps the light).
bool resample_needs_footprint(const pixel_transform& transform);

// Fills output (its own width and height) from source. A read is blank
// (BLANK_VALUE) when a pixel of its kernel lies outside the source less
// margin pixels at each edge, or within margin pixels of a blank pixel (the
// smoothed template's blanks, read in place). Values are rounded to the
// nearest whole number; beyond 1 to 65535 they are clamped into the range;
// returns how many were.
std::size_t lanczos_resample(const image_record& source, int margin, const pixel_transform& transform,
                             image_record& output);
