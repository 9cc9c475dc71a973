// SPDX-License-Identifier: GPL-3.0-or-later
// Star triangles of one image, catalogued by apex angle, and the matches
// between a template catalogue and a subject catalogue.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "align/source_list.h"
#include "image/image_record.h"

constexpr int ANGLE_BINS = 32;

struct triplet {
    double ratio = 0.0;            // longer over shorter side at the apex, >= 1
    double ratio_tolerance = 0.0;  // for 1 pixel of position error per star
    double angle = 0.0;            // signed apex angle, 0 <= angle < 2 pi
    double angle_tolerance = 0.0;
    std::int32_t apex = 0;    // source index of the vertex opposite the longest side
    std::int32_t second = 0;  // the other vertex that comes first in the source list
    std::int32_t third = 0;   // the remaining vertex
};

// One angle bin: the triplets in the order in which they were formed, as
// seven parallel arrays. The arrays grow as triplets arrive.
struct triplet_bin {
    std::int32_t count = 0;
    std::vector<double> ratio;
    std::vector<double> ratio_tolerance;
    std::vector<double> angle;
    std::vector<double> angle_tolerance;
    std::vector<std::int32_t> apex;
    std::vector<std::int32_t> second;
    std::vector<std::int32_t> third;
};

struct triplet_catalogue {
    std::int32_t count = 0;  // triplets in all bins
    std::array<triplet_bin, ANGLE_BINS> bins;
};

using triplet_catalogue_ptr = std::unique_ptr<triplet_catalogue>;

// The bin of an apex angle (0 <= angle < 2 pi): ⌊(angle / 2 pi) × 32⌋, kept
// within bins 0 to 31 where rounding would give 32.
int triplet_angle_bin(double angle);

// The triplet of the three sources i < j < k of the list, vertices named by
// the apex rules (see triplets_build.cpp).
triplet triplet_form(const source_list& sources, int i, int j, int k);

// Appends a triplet to the end of a bin (count included).
void triplet_bin_append(triplet_bin& bin, const triplet& t);

// The triplet at position index of a bin.
triplet triplet_bin_get(const triplet_bin& bin, int index);

// Accepted matches: each pairs template triplet (bin, template_index) with
// subject triplet (bin, subject_index), in the order found. The arrays grow
// with the matches.
struct triplet_match_list {
    std::int32_t count = 0;
    std::vector<std::int32_t> bin;
    std::vector<std::int32_t> template_index;
    std::vector<std::int32_t> subject_index;
};

using triplet_match_list_ptr = std::unique_ptr<triplet_match_list>;

// Catalogues every triangle of the first max_stars sources (all of them when
// max_stars is below 1 or above the count), in the order i < j < k. The image
// is not read. With fewer than three stars: null and status 1, reported
// through gui_error.
triplet_catalogue_ptr triplets_build(const image_record& image, const source_list& sources, int max_stars,
                                     int& status);

// Matches the subject's triplets against the template's, bin by bin: a
// subject triplet is matched when exactly one template triplet of its bin
// agrees within the tolerances (chi < 1) and the two triangles' sizes differ
// by less than 1%. The source lists are the ones the catalogues were built
// from. No match at all: null and status 1, reported through gui_error.
triplet_match_list_ptr triplets_match(const triplet_catalogue& template_catalogue,
                                      const triplet_catalogue& subject_catalogue,
                                      const source_list& template_sources, const source_list& subject_sources,
                                      int& status, bool verbose = false);

// The sizes of a subject triangle over its template triangle's (the apex
// to second vertex side) that a match may have, exclusive.
struct magnification_range {
    double low = 0.9900990099009901;  // 1 / 1.01
    double high = 1.01;
};

// The same matching without the error: an empty list when no match is
// accepted. verbose logs every match and the count. The shapes (side ratio
// and apex angle) do not depend on the size, so a wide range matches
// triangles of images of another pixel scale.
triplet_match_list_ptr triplets_match_all(const triplet_catalogue& template_catalogue,
                                          const triplet_catalogue& subject_catalogue,
                                          const source_list& template_sources, const source_list& subject_sources,
                                          bool verbose = false, magnification_range sizes = {});

// The error of triplets_build for fewer than three stars, through gui_error.
void triplets_report_too_few_stars();

// The error of triplets_match for no match at all, through gui_error.
void triplets_report_no_match();
