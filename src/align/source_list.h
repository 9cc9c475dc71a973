// SPDX-License-Identifier: GPL-3.0-or-later
// The stars of one image, brightest first, and the measures made on them:
// source extraction, star widths, the seeing and the hot-pixel comb.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "align/alignment_settings.h"
#include "image/image_record.h"

struct source_list {
    std::int32_t count = 0;  // sources held; equals the capacity while filling
    std::vector<std::int32_t> x;           // column of each peak pixel
    std::vector<std::int32_t> y;           // row of each peak pixel
    std::vector<std::int32_t> brightness;  // raw pixel value at the peak
    // Refined centres of the sources, a fraction of a pixel apart from the
    // peaks; empty when only the peaks are known (source_extract fills none).
    std::vector<double> centre_x;
    std::vector<double> centre_y;

    // A list of the given capacity, every entry 0. A negative capacity gives
    // an empty list.
    explicit source_list(int capacity = 0)
        : x(static_cast<std::size_t>(capacity > 0 ? capacity : 0)), y(x.size()), brightness(x.size()) {}
    int capacity() const { return static_cast<int>(x.size()); }
    bool has_centres() const { return centre_x.size() == x.size() && centre_y.size() == x.size(); }
    // Where source i is: its refined centre when known, else its peak.
    double position_x(int i) const { return has_centres() ? centre_x[i] : x[i]; }
    double position_y(int i) const { return has_centres() ? centre_y[i] : y[i]; }
};

using source_list_ptr = std::unique_ptr<source_list>;

// Finds and ranks the sources of the image, keeping at most capacity of them:
// pixels at least 3 from each edge that are brighter than their 8 neighbours
// (none of them blank) and, against the sky level (lower_decile), more than
// 1% brighter than at least 9 of the 16 pixels on the circle of radius 3.
// Never fails; the caller owns the list. Logs the list when list_sources is
// on.
source_list_ptr source_extract(const image_record& image, int capacity, bool list_sources = false);

// The ranked insertion of source_extract: the source goes before the first
// entry that is not brighter, the last entry falls off; a source fainter than
// every entry is dropped. count is left alone (it equals the capacity while
// the list is filled).
void source_list_insert(source_list& list, int x, int y, int brightness);

// Sentinel widths of profile_width_3pt and the width pick.
constexpr double WIDTH_BLANK_SAMPLE = 1e-99;         // a sample equals BLANK_VALUE
constexpr double WIDTH_NOT_PEAKED = 1000.0;          // the profile does not fall off
constexpr double WIDTH_NONPOSITIVE_SAMPLE = 1001.0;  // a sample is zero or negative
constexpr double WIDTH_PICKED = 9999.0;              // marks an estimate already picked

// Gaussian width (standard deviation, pixels) of a profile sampled at three
// equally spaced points, or a sentinel for unusable samples.
double profile_width_3pt(double a, double b, double c, double spacing);

// The ⌊q/2⌋-th smallest of q width estimates by repeated minimum search over
// the estimates below WIDTH_PICKED (see the .cpp for the exact rule when too
// few are). 0 for no estimates.
double width_pick(std::vector<double> estimates);

constexpr int PROFILE_ESTIMATES = 10;

// The ten three-point widths of the star whose peak is at (x, y), along ten
// lines through the peak (two with samples 1 pixel away, two √2, two 2 and
// four √5), on pixel values minus the sky level. A position closer than 2
// pixels to an edge has no samples: every estimate is WIDTH_BLANK_SAMPLE.
std::array<double, PROFILE_ESTIMATES> star_profile_estimates(const image_record& image, int x, int y);

// Width of the star whose peak is at (x, y), at least 2 pixels from each
// edge: the width pick of its ten estimates.
double star_profile_width(const image_record& image, int x, int y);

// The seeing of the image: the width pick of the estimates of the first
// max_stars sources (all of them when max_stars is 0 or above the count).
// 0 for an empty list.
double seeing_measure(const image_record& image, const source_list& list, int max_stars);

// Blanks the hot pixels of the image in place, given its seeing: each of the
// max_stars_extracted brightest sources narrower than 0.8 × seeing loses its
// peak and the four pixels beside it. Only when comb_hotpixels is on. The
// statistics are not recomputed. When changes is given, each pixel changed
// is appended to it with the value it had, in the order of the changes.
struct pixel_change {
    std::size_t index;      // into the image's pixels
    std::int32_t previous;  // its value before the change
};
void comb_hotpixels(image_record& image, double seeing, const alignment_settings& settings,
                    std::vector<pixel_change>* changes = nullptr);

// Puts the pixels back as they were before the changes, last change first.
void comb_undo(image_record& image, const std::vector<pixel_change>& changes);
