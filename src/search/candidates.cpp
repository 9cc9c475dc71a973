// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate search: the peaks of the significance image, measured in
// parallel over fixed blocks of peaks, then sorted into the three lists by
// the cuts and ranked by score.
#include "search/candidates.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/parallel_blocks.h"
#include "search/candidate_cuts.h"
#include "search/candidate_measure.h"
#include "search/significance_peaks.h"

namespace {

constexpr std::size_t PEAKS_PER_BLOCK = 16;
// Peaks of one sign closer than this many PSF sigmas are one source.
constexpr double MERGE_SIGMAS = 2.0;
// The significance's sky level is measured in blocks of this side: wide
// against a source, the filter's reach and the frame's masked border (at
// 64 px a corner block, mostly border, let a noise peak through), narrow
// against the way the subtraction's sky residual changes across the frame.
constexpr int LEVEL_BLOCK = 256;

std::string refusal(const psf_matched_difference& difference, const image_record& subject,
                    const image_record& aligned_template) {
    const std::size_t pixels = static_cast<std::size_t>(std::max(0, difference.width)) *
                               static_cast<std::size_t>(std::max(0, difference.height));
    if (difference.width <= 0 || difference.height <= 0) return "the difference is empty";
    if (difference.difference.size() != pixels || difference.noise.size() != pixels ||
        difference.significance.size() != pixels)
        return "the difference's planes do not fill its frame";
    if (subject.width != difference.width || subject.height != difference.height ||
        subject.pixels.size() != pixels)
        return "the subject is not of the difference's size";
    if (aligned_template.width != difference.width || aligned_template.height != difference.height ||
        aligned_template.pixels.size() != pixels)
        return "the aligned template is not of the difference's size";
    if (!(difference.psf_sigma > 0) || !std::isfinite(difference.psf_sigma))
        return "the difference has no PSF width";
    return {};
}

void rank(std::vector<candidate>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const candidate& a, const candidate& b) { return a.score > b.score; });
    for (std::size_t i = 0; i < list.size(); ++i) list[i].rank = static_cast<int>(i) + 1;
}

}  // namespace

double bad_pixel_reach(double psf_sigma, const candidate_settings& settings) {
    const double kernel = settings.kernel_radius > 0 ? settings.kernel_radius : 3.0 * psf_sigma;
    return kernel + 3.0 * psf_sigma;
}

candidate_list find_candidates(const psf_matched_difference& difference, const image_record& subject,
                               const image_record& aligned_template, const std::vector<star_position>& template_stars,
                               celestial_wcs* subject_wcs, const candidate_settings& settings) {
    candidate_list result;
    result.refused = refusal(difference, subject, aligned_template);
    if (!result.refused.empty()) return result;

    const double sigma = difference.psf_sigma;
    const significance_level level =
        measure_significance_level(difference.significance, difference.width, difference.height, LEVEL_BLOCK);
    const std::vector<significance_peak> peaks = significance_peaks(difference.significance, difference.width,
                                                                    difference.height, settings.threshold,
                                                                    MERGE_SIGMAS * sigma, level);

    const double reach = bad_pixel_reach(sigma, settings);
    const difference_psf psf = difference.psf.values.empty() ? gaussian_difference_psf(sigma) : difference.psf;
    const weighted_moments psf_shape = psf_moments(psf, sigma);
    const double psf_fwhm = psf_shape.measured ? moments_fwhm(psf_shape) : FWHM_PER_SIGMA * sigma;
    const measure_context context{difference, subject, aligned_template, template_stars, settings, reach, psf};
    std::vector<peak_measurement> measured(peaks.size());
    std::vector<std::string> reasons(peaks.size());
    parallel_for_blocks(peaks.size(), PEAKS_PER_BLOCK, [&](const work_block& block) {
        for (std::size_t i = block.begin; i < block.end; ++i) {
            measured[i] = measure_peak(peaks[i], context);
            reasons[i] = rejection_reason(measured[i], sigma, psf_shape, reach, settings);
        }
    });

    for (std::size_t i = 0; i < peaks.size(); ++i) {
        candidate c = measured[i].measured;
        c.score = std::fabs(c.snr) * shape_score(c, psf_fwhm);
        if (subject_wcs != nullptr) c.sky = subject_wcs->sky_of(c.x, c.y);
        if (!reasons[i].empty()) {
            c.reason = reasons[i];
            result.rejected.push_back(std::move(c));
        } else if (measured[i].sign < 0) {
            result.faded.push_back(std::move(c));
        } else {
            result.kept.push_back(std::move(c));
        }
    }
    rank(result.kept);
    rank(result.rejected);
    rank(result.faded);
    return result;
}
