// SPDX-License-Identifier: GPL-3.0-or-later
// The blink's goals on the demo night's NGC 7331 pair: the galaxy's
// brightness in the subject and the matched aligned template, holes at
// saturated stars, and in the difference the supernova against the stars
// that did not change. Prints the figures; asserts nothing.
//   blink_goals [FOLDER]   (a temporary folder when none is given)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "align/alignment_run.h"
#include "align/blink_products.h"
#include "align/star_detect.h"
#include "core/config.h"
#include "core/log.h"
#include "image/display_transform.h"
#include "image/import.h"
#include "star_field/demo_night.h"

namespace {

// Mean value and mean Linear grey (the image's own stretch, factor 1) within
// radius of (x, y), over valid pixels.
void disk_means(const image_record& image, double x, double y, double radius, double& value, double& grey) {
    transform_ptr transform = transform_init(image, 1.0, TRANSFORM_LINEAR);
    double sum = 0.0, grey_sum = 0.0;
    long count = 0;
    // Goes through the square around the disk, its bounds cut to whole pixels; the distance test
    // then drops the corners. For x 100.4 and radius 20, i runs from 80 to 120, but column 80 is
    // 20.4 away and falls out.
    for (int j = static_cast<int>(y - radius); j <= static_cast<int>(y + radius); ++j) {
        for (int i = static_cast<int>(x - radius); i <= static_cast<int>(x + radius); ++i) {
            if (i < 0 || j < 0 || i >= image.width || j >= image.height) continue;
            // Invalid pixels enter neither the sums nor the count, so a hole does not pull the
            // mean down.
            if (std::hypot(i - x, j - y) > radius || !pixel_is_valid(image.at(i, j))) continue;
            sum += image.at(i, j);
            grey_sum += transform_do(*transform, image.at(i, j));
            ++count;
        }
    }
    // A disk without a valid pixel gives 0 for both means.
    value = count ? sum / count : 0.0;
    grey = count ? grey_sum / count : 0.0;
}

// The largest value within radius of (x, y).
double peak_near(const image_record& image, double x, double y, int radius) {
    // Starting from 0 means that 0 comes back when no valid pixel lies above it; main relies on
    // this to recognise blanked stars. The area is a square around the truncated centre: radius 2
    // looks at 5 by 5 pixels.
    double best = 0.0;
    for (int j = static_cast<int>(y) - radius; j <= static_cast<int>(y) + radius; ++j) {
        for (int i = static_cast<int>(x) - radius; i <= static_cast<int>(x) + radius; ++i) {
            if (i < 0 || j < 0 || i >= image.width || j >= image.height || !pixel_is_valid(image.at(i, j))) continue;
            best = std::max(best, static_cast<double>(image.at(i, j)));
        }
    }
    return best;
}

}  // namespace

// Writes the demo night, imports one pair from it, aligns the template to the subject and builds
// the matched template and the difference; the figures are then read from these. Each step needs
// the one before, and a failed one ends the run with 1.
int main(int argc, char** argv) {
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "tarvelox-blink-goals";
    int status = 0;
    std::unique_ptr<demo_night> night = demo_night_write(folder.string(), false, status);
    if (!night) return 1;
    // Points into night->pairs, so night must outlive it. Pairs without a template are passed
    // over, and with several matches the last one is taken.
    const demo_night_pair* pair = nullptr;
    for (const demo_night_pair& p : night->pairs) {
        if (p.field == "NGC 7331" && !p.template_path.empty()) pair = &p;
    }
    if (pair == nullptr) return 1;
    tarvelox_settings quiet;
    quiet.fits_path = folder.string() + "/";
    quiet.fits_verbose = 0;
    quiet.main_verbose = 0;
    quiet.display_warnings = 0;
    image_ptr subject = import_fits(pair->subject.c_str(), import_settings_of(quiet));
    image_ptr template_image = import_fits(pair->template_path.c_str(), import_settings_of(quiet));
    if (!subject || !template_image) return 1;
    // The template goes first. The result lies on the subject's pixel grid, which is why the code
    // below reads both images at the same x and y.
    alignment_outcome outcome = align_images(*template_image, *subject, alignment_settings_of(quiet));
    if (outcome.status != 0) return 1;
    const blink_products products = make_blink_products(*subject, *outcome.aligned, outcome.subject_stars, false);
    std::printf("fit: gain %.4f offset %.1f from %d stars (valid %d)\n", products.fit.gain, products.fit.offset,
                products.fit.stars_used, products.fit.valid);

    // The same position serves all three images. Unmatched is the aligned template before the
    // brightness match, so the two percentages show what the match gains: 1050 against a subject
    // of 1000 prints as +5.0%.
    for (double radius : {20.0, 60.0}) {
        double s_value, s_grey, m_value, m_grey, r_value, r_grey;
        disk_means(*subject, pair->galaxy.x, pair->galaxy.y, radius, s_value, s_grey);
        disk_means(*products.matched, pair->galaxy.x, pair->galaxy.y, radius, m_value, m_grey);
        disk_means(*outcome.aligned, pair->galaxy.x, pair->galaxy.y, radius, r_value, r_grey);
        std::printf("galaxy within %.0f px: mean value subject %.0f, matched %.0f (%+.1f%%), unmatched %.0f (%+.1f%%); "
                    "mean Linear grey subject %.1f, matched %.1f (%+.1f%%), unmatched %.1f (%+.1f%%)\n",
                    radius, s_value, m_value, 100.0 * (m_value / s_value - 1.0), r_value,
                    100.0 * (r_value / s_value - 1.0), s_grey, m_grey, 100.0 * (m_grey / s_grey - 1.0), r_grey,
                    100.0 * (r_grey / s_grey - 1.0));
    }

    // Each image's Linear stretch runs from its own deciles, so the greys
    // differ where the deciles do (the sky's noise differs between nights).
    std::printf("Linear stretch deciles: subject %d to %d, matched %d to %d\n", subject->lower_decile,
                subject->upper_decile, products.matched->lower_decile, products.matched->upper_decile);

    // Holes: aligned pixels blank where the subject is saturated and the
    // template has data around.
    long saturated = 0, holes = 0;
    // The margin of 3 keeps x - 3 and x + 3 inside the image.
    for (int y = 3; y < subject->height - 3; ++y) {
        for (int x = 3; x < subject->width - 3; ++x) {
            if (subject->at(x, y) < 65535) continue;
            ++saturated;
            // Looks three pixels to either side, so only narrow gaps count. In a blank run of 3
            // pixels each one can count, in a run of 5 just the middle one, and in a run of 6 or
            // more none. The blank border that alignment may leave at the image's edge is
            // therefore not taken for holes.
            if (outcome.aligned->at(x, y) == BLANK_VALUE && outcome.aligned->at(x - 3, y) != BLANK_VALUE &&
                outcome.aligned->at(x + 3, y) != BLANK_VALUE)
                ++holes;
        }
    }
    std::printf("saturated subject pixels %ld, blank aligned pixels among them with data around %ld\n", saturated,
                holes);

    const image_record& difference = *products.difference;
    double brightest = 0.0;
    int bx = 0, by = 0;
    for (int y = 0; y < difference.height; ++y) {
        for (int x = 0; x < difference.width; ++x) {
            // The comparison is strict, so among equal values the first in row order keeps its
            // place.
            if (pixel_is_valid(difference.at(x, y)) && difference.at(x, y) > brightest) {
                brightest = difference.at(x, y);
                bx = x;
                by = y;
            }
        }
    }
    // The supernova is optional in a pair. Its position is fractional and the brightest pixel's is
    // whole, so a distance under 4 pixels passes: 3 across and 2 down is 3.6 and counts as found.
    if (pair->supernova) {
        std::printf("difference: brightest %.0f above zero at (%d,%d); the supernova is at (%.1f,%.1f): %s\n",
                    brightest - DIFFERENCE_ZERO, bx, by, pair->supernova->x, pair->supernova->y,
                    std::hypot(bx - pair->supernova->x, by - pair->supernova->y) < 4 ? "it is the brightest"
                                                                                     : "NOT the brightest");
    }
    const star_detection stars = star_detect(*subject, 200);
    int shown = 0;
    double worst = 0.0;
    for (const detected_star& star : stars.stars) {
        // Saturated stars are left out, as their recorded peak is no measure to compare a
        // remainder with.
        if (star.saturated) continue;
        // The supernova is meant to stay in the difference, so a detection within 6 pixels of it
        // must not count as a badly subtracted star.
        if (pair->supernova && std::hypot(star.x - pair->supernova->x, star.y - pair->supernova->y) < 6) continue;
        // The difference stores no change as DIFFERENCE_ZERO, so that is taken off first. What is
        // left is the highest value near the star, and it is negative only when the whole square
        // lies below zero level.
        const double left = peak_near(difference, star.x, star.y, 2) - DIFFERENCE_ZERO;
        if (peak_near(difference, star.x, star.y, 2) == 0.0) continue;  // blanked near saturation
        // Relative to the star's own peak: 300 left of a peak of 10000 is 0.03, printed as 3.0%.
        worst = std::max(worst, std::abs(left) / star.peak);
        // Counts just the stars that were measured, not the skipped ones, and stops at 15. With
        // fewer the printed number is smaller, and with none both figures are 0.
        if (++shown == 15) break;
    }
    std::printf("the %d brightest unsaturated stars leave at most %.1f%% of their peak in the difference\n", shown,
                100.0 * worst);
    std::filesystem::remove_all(folder);
    return 0;
}
