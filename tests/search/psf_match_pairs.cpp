// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/psf_match_pairs.h"

#include <cmath>

#include "align/alignment_run.h"
#include "search/matched_filter_score.h"

// Builds a synthetic template and subject star field for the matching tests, and measures how well
// the noise plane of a resulting difference describes its pixels. With params.aligned set, the
// subject gets its own orientation and the template is brought onto it by align_images; otherwise
// the template is used as it stands. A failure is not reported separately, so callers must check
// the images in the pair before using them.
matched_pair make_matched_pair(const matched_pair_params& params) {
    matched_pair pair;
    star_field_params field;
    field.width = params.size;
    field.height = params.size;
    field.seed = params.seed;
    field.star_count = params.star_count;
    field.luminosity_slope = params.luminosity_slope;
    field.brightest_peak = 400000.0;
    field.profile = params.profile;
    field.fwhm = params.template_fwhm;
    field.sky_level = 1000.0;
    star_field_subject_params subject;
    if (params.aligned) {
        star_field_set_orientation(subject, star_field_about_centre(params.size, params.size, 0.01, 12.3, -7.6));
    }
    subject.fwhm = params.subject_fwhm;
    subject.exposure = params.exposure;
    subject.sky_level = params.subject_sky;
    subject.supernova = params.supernova;
    // The subject's noise seed differs from the field seed, for example 107 for seed 7.
    subject.noise_seed = params.seed + 100;
    int status = 0;
    pair.template_field = star_field_make_template(field, status);
    pair.subject_field = star_field_make_subject(field, subject, status);
    // Must come before the fields are dereferenced below; the pair goes back without image
    // records.
    if (status != 0) return pair;
    image_ptr template_image = star_field_to_record(*pair.template_field);
    pair.subject = star_field_to_record(*pair.subject_field);
    image_statistics(*template_image);
    image_statistics(*pair.subject);
    if (!params.aligned) {
        pair.aligned = std::move(template_image);
        pair.subject_stars = star_detect(*pair.subject, 500);
        return pair;
    }
    alignment_settings settings;
    settings.verbose = false;
    settings.warnings = false;
    alignment_outcome outcome = align_images(*template_image, *pair.subject, settings);
    // After a failed alignment the aligned image stays unset, though the subject's stars are still
    // handed over.
    if (outcome.status == 0) pair.aligned = std::move(outcome.aligned);
    pair.subject_stars = std::move(outcome.subject_stars);
    return pair;
}

// Mean of (difference / noise) squared over pixels within radius of each star, near 1 when the
// noise plane is right: ratios 1, -1 and 2 give 6 / 3 = 2. A pixel inside two stars' circles
// counts twice. The result is 0 with count 0 if no star qualifies, so check count first.
double aperture_chi2(const psf_matched_difference& result, const star_field_image& subject, double radius,
                     long& count) {
    double sum = 0.0;
    count = 0;
    const int reach = static_cast<int>(std::ceil(radius));
    for (const star_field_star& star : subject.stars) {
        const int cx = static_cast<int>(std::lround(star.x)), cy = static_cast<int>(std::lround(star.y));
        // A star whose box crosses the border is skipped whole; radius 2.5 gives reach 3, so its
        // rounded centre must lie at least 3 pixels inside.
        if (cx - reach < 0 || cy - reach < 0 || cx + reach >= result.width || cy + reach >= result.height) continue;
        double star_sum = 0.0;
        long star_count = 0;
        bool masked = false;
        for (int y = cy - reach; y <= cy + reach && !masked; ++y) {
            for (int x = cx - reach; x <= cx + reach; ++x) {
                if ((x - star.x) * (x - star.x) + (y - star.y) * (y - star.y) > radius * radius) continue;
                const float d = difference_at(result.difference, result.width, x, y);
                const float n = difference_at(result.noise, result.width, x, y);
                if (std::isnan(d) || std::isnan(n)) {
                    // The break leaves only the row; the flag also ends the loop over y.
                    masked = true;
                    break;
                }
                star_sum += (d / n) * (d / n);
                ++star_count;
            }
        }
        // One masked pixel discards the whole star, which is why its sums are kept apart until
        // here.
        if (masked) continue;
        sum += star_sum;
        count += star_count;
    }
    return count > 0 ? sum / count : 0.0;
}

// Dividing by the noise first puts pixels of different noise on one scale; a NaN in either plane
// stays NaN in the ratio.
double normalised_rms(const psf_matched_difference& result) {
    std::vector<float> ratio(result.difference.size());
    for (std::size_t p = 0; p < ratio.size(); ++p) ratio[p] = result.difference[p] / result.noise[p];
    return robust_deviation(ratio, result.width, result.height, 1);
}
