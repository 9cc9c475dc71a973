// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search_pair.h"

#include <memory>
#include <utility>
#include <vector>

#include "align/star_detect.h"
#include "core/config.h"
#include "core/log.h"
#include "image/celestial_wcs.h"
#include "search/picture_template.h"
#include "search/psf_match.h"

namespace {

// The failure is passed as an argument and never as the format, so a percent sign in it prints as
// it stands.
void report_failure(const std::string& failure, const char* program) {
    gui_error(format_message("%s: %s\n", program, failure.c_str()));
}

}  // namespace

// Logs nothing itself: a failure or warning travels back in the result's two strings, for
// search_aligned_pair to report.
pair_search search_aligned_images(const image_record& subject, const image_record& aligned_template,
                                  const star_detection& subject_stars, const std::string& subject_path,
                                  const candidate_settings& settings) {
    pair_search search;
    // Set before the subtraction, so that both the early return and the full run carry it.
    search.warning = picture_template_warning(aligned_template);
    search.difference = psf_match(subject, aligned_template, subject_stars);
    const psf_matched_difference& difference = search.difference;
    // Either sign means there is nothing to search. A fallback_reason alone does not: it is also
    // filled when the brightness match stood in for the kernel and the difference is usable.
    if (difference.width == 0 || difference.significance.empty()) {
        search.failure = "the subtraction failed: " + difference.fallback_reason;
        return search;
    }
    // The template's stars in the subject's frame with their light, for each
    // candidate's distance to the nearest one and the star-wing cut.
    const star_detection template_detection = star_detect(aligned_template, MOST_STARS_EXTRACTED);
    std::vector<star_position> template_stars;
    template_stars.reserve(template_detection.stars.size());
    for (const detected_star& star : template_detection.stars) template_stars.push_back({star.x, star.y, star.flux});
    // Owned here until the return, while find_candidates borrows the bare pointer; nothing in the
    // returned list may point into it.
    std::unique_ptr<celestial_wcs> wcs = celestial_wcs::read(subject_path);

    search.list = find_candidates(difference, subject, aligned_template, template_stars, wcs.get(), settings);
    // The difference and the list are still returned beside the failure, so callers must test
    // failure, not whether the list is empty.
    if (!search.list.refused.empty()) search.failure = "the search failed: " + search.list.refused;
    return search;
}

// outcome.aligned is dereferenced unchecked, so it must be set.
pair_search search_aligned_pair(const image_record& subject, const alignment_outcome& outcome,
                                const std::string& subject_path, const candidate_settings& settings,
                                const char* program) {
    gui_log(format_message("%s: subtracting the PSF-matched template\n", program));
    pair_search search = search_aligned_images(subject, *outcome.aligned, outcome.subject_stars, subject_path, settings);
    const psf_matched_difference& difference = search.difference;
    // Repeats the test of search_aligned_images to tell the two failures apart: without a
    // difference there is no kernel or brightness match to log.
    if (difference.width == 0 || difference.significance.empty()) {
        report_failure(search.failure, program);
        return search;
    }
    if (difference.kernel_fitted)
        gui_log(format_message("%s: kernel fitted on %d stars (scale %.4f, spatial order %d), %s convolved\n", program,
                               difference.stars_used, difference.scale, difference.spatial_order,
                               difference.template_convolved ? "template" : "subject"));
    else
        gui_log(format_message("%s: no kernel, the brightness match stands in: %s\n", program,
                               difference.fallback_reason.c_str()));
    // Only a refused search gets here, after the log has told how its difference was made. The
    // warning is then not logged but stays in the result.
    if (!search.failure.empty()) {
        report_failure(search.failure, program);
        return search;
    }
    if (!search.warning.empty())
        gui_log(format_message("%s: *** WARNING: %s ***\n", program, search.warning.c_str()));
    // Finding nothing is no failure: the line then reads "0 candidates" and failure stays empty.
    gui_log(format_message("%s: %zu candidates, %zu rejected, %zu faded at threshold %g\n", program,
                           search.list.kept.size(), search.list.rejected.size(), search.list.faded.size(),
                           settings.threshold));
    return search;
}
