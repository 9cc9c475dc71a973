// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/candidate_stamps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/log.h"
#include "image/jpeg_export.h"

namespace {

// Difference: white and black this many noise deviations from zero, as the
// window's difference stretch has them.
constexpr double DIFFERENCE_RANGE_IN_SIGMA = 5.0;
// Keeps the half range above zero, as stamp_difference_stretch divides by it.
constexpr double NOISE_FLOOR = 1e-6;
// The noise plane is sampled every this many pixels for its median.
constexpr std::size_t NOISE_SAMPLE_STEP = 97;

// Colours are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
constexpr std::uint32_t MID_GREY = 128u << 16 | 128u << 8 | 128u;
constexpr std::uint32_t GAP_COLOUR = 0x30u << 16 | 0x50u << 8 | 0xa0u;

std::uint32_t grey(int level) {
    const std::uint32_t g = static_cast<std::uint32_t>(level);
    return g << 16 | g << 8 | g;
}

// Takes the median of a thin sample, so the cost stays small on a large frame: 1000 x 1000 pixels
// give at most 10310 samples. Pixels that are NaN, infinite, zero or negative are passed over. For
// an even count it is the upper of the two middle values.
double median_noise(const half_plane& noise) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < noise.size(); i += NOISE_SAMPLE_STEP)
        if (std::isfinite(noise[i]) && noise[i] > 0.0f) samples.push_back(noise[i]);
    // With no usable noise a deviation of 1 stands in, which makes the stretch run from -5 to 5.
    if (samples.empty()) return 1.0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// The STAMP_SIDE square of image from (left, top), blank outside the frame,
// with the display levels of its own pixels.
image_record panel_of(const image_record& image, long left, long top) {
    image_record panel;
    panel.width = panel.height = STAMP_SIDE;
    // Starts all blank, so the pixels the loops skip beyond the frame need no further handling.
    panel.pixels.assign(static_cast<std::size_t>(STAMP_SIDE) * STAMP_SIDE, BLANK_VALUE);
    for (int row = 0; row < STAMP_SIDE; ++row) {
        const long y = top + row;
        if (y < 0 || y >= image.height) continue;
        for (int column = 0; column < STAMP_SIDE; ++column) {
            const long x = left + column;
            if (x >= 0 && x < image.width) panel.at(column, row) = image.at(static_cast<int>(x), static_cast<int>(y));
        }
    }
    // Must follow the copying: the levels are to come from the panel's own pixels, and the Auto
    // stretch is set up from this panel afterwards.
    image_statistics(panel);
    return panel;
}

}  // namespace

display_transform stamp_difference_stretch(const psf_matched_difference& difference) {
    // With a median noise of 2 the half range is 10, the offset -10 and the scale 256 / 20 = 12.8.
    // A difference of zero lies 10 above the offset, and 10 x 12.8 = 128, the level of MID_GREY.
    const double half_range = std::max(DIFFERENCE_RANGE_IN_SIGMA * median_noise(difference.noise), NOISE_FLOOR);
    display_transform stretch;
    stretch.type = TRANSFORM_DIFFERENCE;
    stretch.offset = -half_range;
    stretch.scale = 256.0 / (2.0 * half_range);
    return stretch;
}

rgb_picture candidate_stamp(const image_record& aligned_template, const image_record& subject,
                            const psf_matched_difference& difference, const display_transform& difference_stretch,
                            double x, double y) {
    rgb_picture picture;
    // 3 x 64 + 2 x 2 = 196 pixels: the panels start at columns 0, 66 and 132.
    picture.width = 3 * STAMP_SIDE + 2 * STAMP_GAP;
    picture.height = STAMP_SIDE;
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0u);
    // For x = 100.4 the nearest pixel is 100 and left is 68, which puts that pixel in column 32.
    // Near the frame's edge left and top can be negative, so they are signed and tested before any
    // pixel is read.
    const long left = std::lround(x) - STAMP_SIDE / 2;
    const long top = std::lround(y) - STAMP_SIDE / 2;
    const image_record template_panel = panel_of(aligned_template, left, top);
    const image_record subject_panel = panel_of(subject, left, top);
    const display_transform template_stretch = *transform_init(template_panel, 1.0, TRANSFORM_AUTO);
    const display_transform subject_stretch = *transform_init(subject_panel, 1.0, TRANSFORM_AUTO);
    for (int row = 0; row < STAMP_SIDE; ++row) {
        std::uint32_t* line = picture.pixels.data() + static_cast<std::size_t>(row) * picture.width;
        // The gaps, columns 64 to 65 and 130 to 131, are drawn before the frame test below, so
        // they run the full height even where the row lies outside the image.
        for (int gap = 0; gap < STAMP_GAP; ++gap) {
            line[STAMP_SIDE + gap] = GAP_COLOUR;
            line[2 * STAMP_SIDE + STAMP_GAP + gap] = GAP_COLOUR;
        }
        const long image_y = top + row;
        // The difference's size bounds all three panels; what is skipped keeps the black the
        // picture was filled with.
        if (image_y < 0 || image_y >= difference.height) continue;
        for (int column = 0; column < STAMP_SIDE; ++column) {
            const long image_x = left + column;
            if (image_x < 0 || image_x >= difference.width) continue;
            line[column] = grey(transform_do(template_stretch, template_panel.at(column, row)));
            line[STAMP_SIDE + STAMP_GAP + column] = grey(transform_do(subject_stretch, subject_panel.at(column, row)));
            const float change = difference_at(difference.difference, difference.width, static_cast<int>(image_x),
                                               static_cast<int>(image_y));
            line[2 * (STAMP_SIDE + STAMP_GAP) + column] =
                std::isfinite(change) ? grey(transform_do(difference_stretch, change)) : MID_GREY;
        }
    }
    return picture;
}

// Ranks start again in each list of find_candidates, so under one stem the names are distinct only
// within a single list.
std::string candidate_stamp_name(const std::string& stem, int rank) {
    return stem + "_" + std::to_string(rank) + ".jpg";
}

// Stops at the first failure. Stamps written before it stay on disk, and names holds just those,
// so a caller can use them even when failure is set.
written_stamps write_candidate_stamps(const std::string& folder, const std::string& stem, const output_guard& guard,
                                      const image_record& aligned_template, const image_record& subject,
                                      const psf_matched_difference& difference,
                                      const std::vector<candidate>& candidates) {
    written_stamps written;
    if (candidates.empty()) return written;
    // Worked out once for the pair, so the greys of the difference panels can be compared from one
    // stamp to the next.
    const display_transform difference_stretch = stamp_difference_stretch(difference);
    for (const candidate& found : candidates) {
        const std::string name = candidate_stamp_name(stem, found.rank);
        const std::string path = folder + name;
        // Asked before the picture is drawn or the file touched; an empty answer means the path
        // may be written.
        const std::string refusal = output_refusal(path, guard);
        if (!refusal.empty()) {
            written.failure = "the candidate's picture is not written to " + path + ": " + refusal;
            gui_error(format_message("Error: %s.\n", written.failure.c_str()));
            return written;
        }
        int status = 0;
        jpeg_write_picture(candidate_stamp(aligned_template, subject, difference, difference_stretch, found.x, found.y), path,
                           status);
        if (status != 0) {
            written.failure = "the candidate's picture is not written to " + path;
            return written;
        }
        // Added only after a write without error, and without the folder.
        written.names.push_back(name);
    }
    return written;
}
