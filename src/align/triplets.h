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
// seven parallel arrays.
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

// Accepted matches: each pairs template triplet (bin, template_index) with
// subject triplet (bin, subject_index).
struct triplet_match_list {
    std::int32_t count = 0;
    std::vector<std::int32_t> bin;
    std::vector<std::int32_t> template_index;
    std::vector<std::int32_t> subject_index;
};

using triplet_match_list_ptr = std::unique_ptr<triplet_match_list>;

// Catalogues the triangles of the first max_stars sources. The image is not
// read. Null and status 1 on failure (reported through gui_error).
triplet_catalogue_ptr triplets_build(const image_record& image, const source_list& sources, int max_stars,
                                     int& status);

void triplet_catalogue_free(triplet_catalogue* catalogue);

// Matches the subject's triplets against the template's. Null and status 1
// on failure (reported through gui_error).
triplet_match_list_ptr triplets_match(const triplet_catalogue& template_catalogue,
                                      const triplet_catalogue& subject_catalogue,
                                      const source_list& template_sources, const source_list& subject_sources,
                                      int& status);

void triplet_match_list_free(triplet_match_list* list);
