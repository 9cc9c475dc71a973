// SPDX-License-Identifier: GPL-3.0-or-later
// How the values a file holds (floating-point numbers, 32-bit integers, the
// luminance of a colour image) become working pixels in 1 to 65535: one rule,
// chosen once an image from all its values, so that stars keep their order
// and their ratio above the sky.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/value_survey.h"

enum class value_rule {
    // Whole numbers from an integer file whose largest value is at most
    // 65535: each rounded to the nearest whole number, blank outside 1 to 65535,
    // as a 16-bit file is read.
    as_they_are,
    // Floating-point values all within 0 to 1 (a stack normalised as stacking
    // programs write it): value x 65535, rounded, blank below 1, so that it
    // reads as the same image written with 16 bits would.
    unit_range,
    // Anything else: linear from the low point (to 1) to the top (to 65535),
    // every value below the low point 1 and above the top 65535.
    robust_range,
};

// The share of the values below the low point of the robust range: low
// enough that the sky's own noise is not cut off, high enough that a few
// very negative bad pixels do not spend the range.
constexpr double VALUE_LOW_SHARE = 0.001;
// The working levels the sky's noise spans at the least: the top is the
// largest value, but no more than 65534 / this many noise widths above the
// low point, so that one very bright pixel cannot squeeze the sky's noise into
// a level or two (it and whatever else lies above the top reads 65535, the
// working range's saturation).
constexpr double VALUE_LEVELS_PER_NOISE = 4.0;

constexpr std::size_t VALUE_SAMPLE_SIZE = std::size_t(1) << 18;

struct value_mapping {
    value_rule rule = value_rule::as_they_are;
    double low = 0.0;    // robust_range: the file value that becomes 1
    double scale = 1.0;  // robust_range: working levels per file unit (0 for an image of one value)
};

// The mapping for these values (NaN where undefined); integer_data when the
// file holds whole numbers (an integer BITPIX, scaled by whole numbers if at
// all), even where combining colours gave fractions. The low point and the
// noise (the median less the point below which 15.87% of the values lie: one
// standard deviation of a sky that most pixels show) come from a regular
// sample of VALUE_SAMPLE_SIZE to twice as many of the finite values (all of
// them when fewer); the largest value from all of them.
value_mapping value_mapping_of(std::span<const float> values, bool integer_data);

// The same from the survey of these values (image/value_survey.h) noted as
// they were read: no pass over them unless some value is not finite and the
// robust range needs their sample.
value_mapping value_mapping_of(std::span<const float> values, value_survey survey, bool integer_data);

// The same for values held as their float bits in pixels' places
// (read_raw_values_into_pixels).
value_mapping value_mapping_of_bits(std::span<const std::int32_t> bits, value_survey survey, bool integer_data);

// One value's working pixel; BLANK_VALUE for NaN and infinities.
std::int32_t mapped_pixel(const value_mapping& mapping, float value);

// Every value's pixel, into pixels (of the same size).
void map_values(const value_mapping& mapping, std::span<const float> values, std::span<std::int32_t> pixels);

// The same, and the histogram of the pixels made (PIXEL_VALID_MAX + 1
// counts, one a valid value; image_statistics_of_histogram), counted as they
// are made rather than in a pass of their own. The same on any number of
// threads.
std::vector<std::uint32_t> map_values_counted(const value_mapping& mapping, std::span<const float> values,
                                              std::span<std::int32_t> pixels);

// map_values_counted in place: each pixel's place holds its value's float
// bits and is given its pixel.
std::vector<std::uint32_t> map_bits_counted(const value_mapping& mapping, std::span<std::int32_t> pixels);

// The verbose log's line that says which rule an image got ("Values 0 to 1
// read as 0 to 65535.", "Values from A (level 1) to B (level 65535)."), with
// its newline; "" for values taken as they are.
std::string value_mapping_report(const value_mapping& mapping);
