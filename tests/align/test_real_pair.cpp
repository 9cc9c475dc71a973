// SPDX-License-Identifier: GPL-3.0-or-later
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "align/source_list.h"
#include "align/triplets.h"
#include "support/real_observations.h"
#include "support/synthetic_stars.h"

namespace {

std::filesystem::path real_data_folder() { return real_observations_folder(); }

// The FITS image read as the importer reads it: whole pixels, those outside
// 1..65535 blank, and the sky level set from the valid ones.
image_ptr read_real_image(const std::filesystem::path& path) {
    fitsfile* file = nullptr;
    int status = 0;
    if (fits_open_diskfile(&file, path.c_str(), READONLY, &status) != 0) return nullptr;
    long size[2] = {0, 0};
    int dimensions = 0;
    fits_get_img_dim(file, &dimensions, &status);
    fits_get_img_size(file, 2, size, &status);
    auto image = std::make_unique<image_record>();
    image->width = static_cast<int>(size[0]);
    image->height = static_cast<int>(size[1]);
    image->pixels.resize(static_cast<std::size_t>(size[0]) * size[1]);
    long first[2] = {1, 1}, increment[2] = {1, 1};
    int blank = BLANK_VALUE, any_null = 0;
    if (status == 0 && dimensions == 2) {
        fits_read_subset(file, TINT, first, size, increment, &blank, image->pixels.data(), &any_null, &status);
    }
    int ignored = 0;
    fits_close_file(file, &ignored);
    if (status != 0 || dimensions != 2) return nullptr;
    for (std::int32_t& v : image->pixels)
        if (v < 1 || v > 65535) v = BLANK_VALUE;
    synthetic_set_sky_level(*image);
    return image;
}

TEST(real_pair, two_nights_of_one_field_match_with_their_measured_shift) {
    const std::filesystem::path folder = real_data_folder();
    if (folder.empty()) GTEST_SKIP() << "no real observations (../shared/data/real) next to the project";
    const auto night1 = folder / "pds110-lco-ogg" / "ogg0m404-kb82-20170815-1159-e91.sci.fits";
    const auto night2 = folder / "pds110-lco-ogg" / "ogg0m404-kb82-20170816-0339-e91.sci.fits";
    if (!std::filesystem::exists(night1) || !std::filesystem::exists(night2))
        GTEST_SKIP() << "the PDS 110 pair is not among the real observations";
    image_ptr templ = read_real_image(night1);
    image_ptr subject = read_real_image(night2);
    ASSERT_NE(templ, nullptr);
    ASSERT_NE(subject, nullptr);

    source_list_ptr template_sources = source_extract(*templ, 20);
    source_list_ptr subject_sources = source_extract(*subject, 20);
    int status = 0;
    triplet_catalogue_ptr template_catalogue = triplets_build(*templ, *template_sources, 20, status);
    triplet_catalogue_ptr subject_catalogue = triplets_build(*subject, *subject_sources, 20, status);
    ASSERT_EQ(status, 0);
    triplet_match_list_ptr matches =
        triplets_match(*template_catalogue, *subject_catalogue, *template_sources, *subject_sources, status);
    ASSERT_NE(matches, nullptr);

    // Every matched triangle pairs three stars; the stars of the field moved
    // by (-2.6, 2.7) pixels from the second night to the first (measured
    // independently). Peaks are whole pixels, so a pair lies within a pixel
    // and a half of that shift. A few pairs may be fixed features of the
    // detector, which do not move.
    int pairs = 0, shifted = 0;
    for (int m = 0; m < matches->count; ++m) {
        const triplet_bin& tb = template_catalogue->bins[matches->bin[m]];
        const triplet_bin& sb = subject_catalogue->bins[matches->bin[m]];
        const int t = matches->template_index[m], s = matches->subject_index[m];
        for (auto [tv, sv] :
             {std::pair{tb.apex[t], sb.apex[s]}, {tb.second[t], sb.second[s]}, {tb.third[t], sb.third[s]}}) {
            const double dx = template_sources->x[tv] - subject_sources->x[sv];
            const double dy = template_sources->y[tv] - subject_sources->y[sv];
            ++pairs;
            if (std::hypot(dx - (-2.6), dy - 2.7) <= 1.5) ++shifted;
        }
    }
    EXPECT_GE(matches->count, 20);
    EXPECT_GE(shifted, 0.9 * pairs) << shifted << " of " << pairs << " pairs follow the shift";
}

}  // namespace
