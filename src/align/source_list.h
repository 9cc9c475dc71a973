// The stars of one image, brightest first, and the measures made on them:
// source extraction, star widths, the seeing and the hot-pixel comb.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/image_record.h"

struct source_list {
    std::int32_t count = 0;  // sources held; equals the capacity while filling
    std::vector<std::int32_t> x;           // column of each peak pixel
    std::vector<std::int32_t> y;           // row of each peak pixel
    std::vector<std::int32_t> brightness;  // raw pixel value at the peak

    // A list of the given capacity, every entry 0.
    explicit source_list(int capacity = 0)
        : x(static_cast<std::size_t>(capacity)), y(x.size()), brightness(x.size()) {}
    int capacity() const { return static_cast<int>(x.size()); }
};

using source_list_ptr = std::unique_ptr<source_list>;

// Finds and ranks the sources of the image, keeping at most capacity of them.
source_list_ptr source_extract(const image_record& image, int capacity);

// The ranked insertion of source_extract.
void source_list_insert(source_list& list, int x, int y, int brightness);

void source_list_free(source_list* list);

// Gaussian width (standard deviation, pixels) of a profile sampled at three
// equally spaced points, or a sentinel for unusable samples.
double profile_width_3pt(double a, double b, double c, double spacing);

// Width of the star whose peak is at (x, y), at least 2 pixels from each edge.
double star_profile_width(const image_record& image, int x, int y);

// The seeing of the image, measured on the first max_stars sources.
double seeing_measure(const image_record& image, const source_list& list, int max_stars);

// Blanks the hot pixels of the image in place, given its seeing.
void comb_hotpixels(image_record& image, double seeing);
