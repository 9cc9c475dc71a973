#include "search/search_pair.h"

#include <memory>
#include <utility>
#include <vector>

#include "align/star_detect.h"
#include "core/config.h"
#include "core/log.h"
#include "image/celestial_wcs.h"
#include "search/psf_match.h"

namespace {

pair_search failed(pair_search search, const char* program, const std::string& failure) {
    search.failure = failure;
    gui_error(format_message("%s: %s\n", program, failure.c_str()));
    return search;
}

}  // namespace

pair_search search_aligned_pair(const image_record& subject, const alignment_outcome& outcome,
                                const std::string& subject_path, const candidate_settings& settings,
                                const char* program) {
    pair_search search;
    gui_log(format_message("%s: subtracting the PSF-matched template\n", program));
    search.difference = psf_match(subject, *outcome.aligned, outcome.subject_stars);
    const psf_matched_difference& difference = search.difference;
    if (difference.width == 0 || difference.significance.empty())
        return failed(std::move(search), program, "the subtraction failed: " + difference.fallback_reason);
    if (difference.kernel_fitted)
        gui_log(format_message("%s: kernel fitted on %d stars (scale %.4f, spatial order %d), %s convolved\n", program,
                               difference.stars_used, difference.scale, difference.spatial_order,
                               difference.template_convolved ? "template" : "subject"));
    else
        gui_log(format_message("%s: no kernel, the brightness match stands in: %s\n", program,
                               difference.fallback_reason.c_str()));

    // The template's stars in the subject's frame, for each candidate's
    // distance to the nearest one.
    const star_detection template_detection = star_detect(*outcome.aligned, MOST_STARS_EXTRACTED);
    std::vector<star_position> template_stars;
    template_stars.reserve(template_detection.stars.size());
    for (const detected_star& star : template_detection.stars) template_stars.push_back({star.x, star.y});
    std::unique_ptr<celestial_wcs> wcs = celestial_wcs::read(subject_path);

    search.list = find_candidates(difference, subject, *outcome.aligned, template_stars, wcs.get(), settings);
    if (!search.list.refused.empty())
        return failed(std::move(search), program, "the search failed: " + search.list.refused);
    gui_log(format_message("%s: %zu candidates, %zu rejected, %zu faded at threshold %g\n", program,
                           search.list.kept.size(), search.list.rejected.size(), search.list.faded.size(),
                           settings.threshold));
    return search;
}
