#include "viewer/pair_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "core/config.h"
#include "image/celestial_wcs.h"
#include "image/display_transform.h"
#include "search/psf_match.h"

image_ptr difference_display_image(const psf_matched_difference& difference, const image_record& subject) {
    const std::size_t count = static_cast<std::size_t>(std::max(difference.width, 0)) *
                              static_cast<std::size_t>(std::max(difference.height, 0));
    if (count == 0 || difference.difference.size() != count) return nullptr;
    image_ptr image = image_create(difference.width, difference.height);
    if (image == nullptr) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = difference.difference[i];
        if (std::isnan(value)) continue;  // stays blank
        const double shown = std::clamp(DIFFERENCE_ZERO + static_cast<double>(value),
                                        static_cast<double>(PIXEL_VALID_MIN), static_cast<double>(PIXEL_VALID_MAX));
        image->pixels[i] = static_cast<std::int32_t>(std::lround(shown));
    }
    std::copy(std::begin(subject.object_name), std::end(subject.object_name), std::begin(image->object_name));
    image->date_code = subject.date_code;
    image->time_code = subject.time_code;
    image_statistics(*image);
    return image;
}

std::string pair_search_summary(const psf_matched_difference& difference, const candidate_list& list) {
    if (!list.refused.empty()) return "Search failed: " + list.refused + ".";
    std::string text;
    if (list.kept.empty()) {
        text = "Search: no candidates";
    } else {
        char found[96];
        std::snprintf(found, sizeof found, "Search: %zu %s, best S/N %.1f", list.kept.size(),
                      list.kept.size() == 1 ? "candidate" : "candidates", list.kept.front().snr);
        text = found;
    }
    if (difference.kernel_fitted) {
        text += " (kernel fitted on " + std::to_string(difference.stars_used) + " stars).";
    } else {
        text += " (no kernel, the brightness match stood in: " + difference.fallback_reason + ").";
    }
    return text;
}

pair_search run_pair_search(const pair_search_inputs& inputs) {
    pair_search search;
    if (!inputs.subject || !inputs.aligned_template || !inputs.subject_stars) {
        search.summary = "Search failed: the pair is not aligned.";
        return search;
    }
    const image_record& subject = *inputs.subject;
    const image_record& aligned = *inputs.aligned_template;
    try {
        psf_matched_difference difference = psf_match(subject, aligned, *inputs.subject_stars);
        if (difference.width == 0 || difference.significance.empty()) {
            search.summary = "Search failed: " + difference.fallback_reason + ".";
            return search;
        }
        // The template's stars in the subject's frame, for each candidate's
        // distance to the nearest one.
        const star_detection template_detection = star_detect(aligned, MOST_STARS_EXTRACTED);
        std::vector<star_position> template_stars;
        for (const detected_star& star : template_detection.stars) template_stars.push_back({star.x, star.y});
        std::unique_ptr<celestial_wcs> wcs = celestial_wcs::read(inputs.subject_path);
        search.list = find_candidates(difference, subject, aligned, template_stars, wcs.get(), candidate_settings{});
        search.summary = pair_search_summary(difference, search.list);
        // The noise and significance planes are not kept: the Result shows
        // the difference alone.
        difference.noise = {};
        difference.significance = {};
        search.difference = difference_display_image(difference, subject);
    } catch (const std::bad_alloc&) {
        search = pair_search{};
        search.summary = "Search failed: not enough memory.";
    }
    return search;
}
