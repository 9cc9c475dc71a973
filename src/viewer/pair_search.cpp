// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/pair_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "core/config.h"
#include "image/display_transform.h"
#include "search/search_pair.h"

image_ptr difference_display_image(const psf_matched_difference& difference, const image_record& subject) {
    // A negative side counts as 0 instead of wrapping to a huge unsigned number, and is then
    // refused below. The size test there lets one index serve both the difference and the new
    // image.
    const std::size_t count = static_cast<std::size_t>(std::max(difference.width, 0)) *
                              static_cast<std::size_t>(std::max(difference.height, 0));
    if (count == 0 || difference.difference.size() != count) return nullptr;
    image_ptr image = image_create(difference.width, difference.height);
    if (image == nullptr) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = difference.difference[i];
        // NaN has to be skipped before the rounding, because lround gives no defined result for
        // it.
        if (std::isnan(value)) continue;  // stays blank
        // The value is clamped while still a double, so even a huge difference fits the integer
        // pixel. A difference of +2.6 is stored 3 above DIFFERENCE_ZERO.
        const double shown = std::clamp(DIFFERENCE_ZERO + static_cast<double>(value),
                                        static_cast<double>(PIXEL_VALID_MIN), static_cast<double>(PIXEL_VALID_MAX));
        image->pixels[i] = static_cast<std::int32_t>(std::lround(shown));
    }
    std::copy(std::begin(subject.object_name), std::end(subject.object_name), std::begin(image->object_name));
    image->date_code = subject.date_code;
    image->time_code = subject.time_code;
    // Must follow the loop, since it measures the finished pixels; the pixel readout divides by
    // the resulting sky_noise to show an S/N.
    image_statistics(*image);
    return image;
}

std::string pair_search_summary(const psf_matched_difference& difference, const candidate_list& list) {
    // A refusal is tested first, because an empty list would otherwise read as a search that ran
    // and found nothing.
    if (!list.refused.empty()) return "Search failed: " + list.refused + ".";
    std::string text;
    if (list.kept.empty()) {
        text = "Search: no candidates";
    } else {
        char found[96];
        // The first entry is quoted as the best, which relies on kept being in best-first order. A
        // single one reads "Search: 1 candidate, best S/N 8.2".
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

window_pair_search run_pair_search(const pair_search_inputs& inputs) {
    window_pair_search search;
    // All three inputs are dereferenced below, so a missing one ends the search with a summary and
    // an empty list.
    if (!inputs.subject || !inputs.aligned_template || !inputs.subject_stars) {
        search.summary = "Search failed: the pair is not aligned.";
        return search;
    }
    const image_record& subject = *inputs.subject;
    try {
        pair_search found = search_aligned_images(subject, *inputs.aligned_template, *inputs.subject_stars,
                                                  inputs.subject_path, candidate_settings{});
        psf_matched_difference& difference = found.difference;
        // No width or no significance plane means that no difference was made; fallback_reason
        // then tells why, and the candidate list is not looked at.
        if (difference.width == 0 || difference.significance.empty()) {
            search.summary = "Search failed: " + difference.fallback_reason + ".";
            return search;
        }
        // The list is moved before the summary is written, so the summary has to read search.list
        // and no longer found.list.
        search.list = std::move(found.list);
        search.summary = pair_search_summary(difference, search.list);
        if (!found.warning.empty()) search.summary += " " + found.warning;
        // The noise and significance planes are not kept: the Result shows
        // the difference alone.
        difference.noise = {};
        difference.significance = {};
        // This may be null, when the image cannot be created. The candidates and the summary stand
        // all the same.
        search.difference = difference_display_image(difference, subject);
    } catch (const std::bad_alloc&) {
        // Memory can run out after the list was moved in. Starting from an empty result keeps
        // candidates from standing beside a summary that says the search failed.
        search = window_pair_search{};
        search.summary = "Search failed: not enough memory.";
    }
    return search;
}
