// The PSF-matched difference on generated pairs and on a real pair: time
// and peak memory of psf_match at 2048 x 2048 and 4096 x 4096, and how well
// unchanged stars cancel (chi^2 per pixel in apertures of 3 FWHM about the
// stars, robust RMS of difference over noise) for each seeing ratio.
//
//   bench_psf_match                 generated pairs
//   bench_psf_match --real DIR T S  the real pair DIR/T (template), DIR/S (subject)
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/alignment_run.h"
#include "align/brightness_match.h"
#include "bench_support.h"
#include "image/import.h"
#include "search/matched_filter_score.h"
#include "search/psf_match.h"
#include "search/psf_match_pairs.h"

namespace {

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct timed_match {
    psf_matched_difference result;
    double seconds = 0.0;
};

timed_match run_match(const image_record& subject, const image_record& aligned, const star_detection& stars,
                      const psf_match_settings& settings = {}) {
    timed_match timed;
    const auto start = std::chrono::steady_clock::now();
    timed.result = psf_match(subject, aligned, stars, settings);
    timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return timed;
}

void describe(const psf_matched_difference& r) {
    std::printf("fitted=%d order=%d stars=%d h=%d subject_sigma=%.3f template_sigma=%.3f kernel_sigma=%.3f "
                "scale=%.4f background=%.2f template_convolved=%d score_deviation=%.3f%s%s\n",
                r.kernel_fitted, r.spatial_order, r.stars_used, r.kernel_half_width, r.subject_sigma,
                r.template_sigma, r.kernel_sigma, r.scale, r.background, r.template_convolved, r.score_deviation,
                r.fallback_reason.empty() ? "" : " reason: ", r.fallback_reason.c_str());
}

void seeing_table(const std::vector<double>& ratios, const psf_match_settings& settings,
                  star_profile profile = star_profile::gaussian) {
    std::printf("\n%s stars\n\n", profile == star_profile::gaussian ? "Gaussian" : "Moffat (beta 3)");
    std::printf("| subject/template FWHM | sqrt(wide^2 - sharp^2) of the Gaussian sigmas (the true kernel for Gaussian stars) | fitted kernel sigma | scale (true 1.3) | chi2/nu in 3 FWHM | RMS d/n | "
                "significance RMS |\n|---|---|---|---|---|---|---|\n");
    for (double ratio : ratios) {
        matched_pair_params params;
        params.template_fwhm = 3.0;
        params.subject_fwhm = 3.0 * ratio;
        params.exposure = 1.3;
        params.profile = profile;
        matched_pair pair;
        {
            quiet_console quiet;
            pair = make_matched_pair(params);
        }
        if (pair.aligned == nullptr) {
            std::printf("| %.2f | alignment failed |\n", ratio);
            continue;
        }
        const timed_match timed = run_match(*pair.subject, *pair.aligned, pair.subject_stars, settings);
        const double wide = std::max(params.subject_fwhm, params.template_fwhm) / 2.3548;
        const double sharp = std::min(params.subject_fwhm, params.template_fwhm) / 2.3548;
        long count = 0;
        const double chi2 = aperture_chi2(timed.result, *pair.subject_field, 1.5 * wide * 2.3548, count);
        std::printf("| %.2f | %.3f | %.3f | %.4f | %.3f (%ld px) | %.3f | %.3f |\n", ratio,
                    std::sqrt(wide * wide - sharp * sharp), timed.result.kernel_sigma, timed.result.scale, chi2, count,
                    normalised_rms(timed.result),
                    robust_deviation(timed.result.significance, timed.result.width, timed.result.height, 1));
        describe(timed.result);
    }
}

void speed(int size) {
    matched_pair_params params;
    params.size = size;
    params.star_count = size / 1024 * size / 1024 * 1200;
    params.subject_fwhm = 4.5;
    matched_pair pair;
    {
        quiet_console quiet;
        pair = make_matched_pair(params);
    }
    if (pair.aligned == nullptr) {
        std::printf("%d: alignment failed\n", size);
        return;
    }
    const double before = peak_megabytes();
    const timed_match timed = run_match(*pair.subject, *pair.aligned, pair.subject_stars);
    const double after = peak_megabytes();
    long count = 0;
    const double chi2 = aperture_chi2(timed.result, *pair.subject_field, 1.5 * 4.5, count);
    std::printf("%d x %d: %.3f s, peak memory +%.0f MB (%.2f bytes a pixel), chi2/nu %.3f, RMS %.3f\n", size, size,
                timed.seconds, after - before, (after - before) * 1048576.0 / (double(size) * size), chi2,
                normalised_rms(timed.result));
    describe(timed.result);
}

int real_pair(const std::string& folder, const std::string& template_name, const std::string& subject_name) {
    import_settings settings;
    settings.fits_path = folder + "/";
    settings.verbose = false;
    settings.warnings = false;
    image_ptr template_image = import_fits(template_name.c_str(), settings);
    image_ptr subject = import_fits(subject_name.c_str(), settings);
    if (template_image == nullptr || subject == nullptr) return 1;
    alignment_settings align;
    align.verbose = false;
    align.warnings = false;
    alignment_outcome outcome;
    {
        quiet_console quiet;
        outcome = align_images_keeping_subject(*template_image, *subject, align);
    }
    if (outcome.status != 0) {
        std::printf("the real pair does not align\n");
        return 1;
    }
    const double before = peak_megabytes();
    const timed_match timed = run_match(*subject, *outcome.aligned, outcome.subject_stars);
    const double after = peak_megabytes();
    std::printf("real pair %d x %d: %.3f s, peak memory +%.0f MB, RMS d/n %.3f, significance RMS %.3f\n",
                subject->width, subject->height, timed.seconds, after - before, normalised_rms(timed.result),
                robust_deviation(timed.result.significance, timed.result.width, timed.result.height, 1));
    describe(timed.result);
    const brightness_fit brightness = fit_brightness(*subject, *outcome.aligned, outcome.subject_stars);
    std::printf("skies: subject %.1f +- %.2f, aligned template %.1f +- %.2f; the brightness match's gain %.4f +- %.4f\n",
                subject->sky_level, outcome.subject_stars.sky_noise, outcome.aligned->sky_level,
                outcome.aligned->sky_noise, brightness.gain, brightness.gain_error);
    // The subject's stars stand in for a catalogue: chi^2 in their apertures.
    star_field_image stars_only;
    for (const detected_star& star : outcome.subject_stars.stars) {
        if (star.saturated) continue;
        star_field_star s;
        s.x = star.x;
        s.y = star.y;
        stars_only.stars.push_back(s);
    }
    long count = 0;
    const double chi2 = aperture_chi2(timed.result, stars_only, 1.5 * 2.3548 * timed.result.psf_sigma, count);
    std::printf("chi2/nu in 3 FWHM about %zu unsaturated subject stars: %.3f (%ld px)\n", stars_only.stars.size(), chi2,
                count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--real") == 0) return real_pair(argv[2], argv[3], argv[4]);
    if (argc >= 3 && std::strcmp(argv[1], "--ratio") == 0) {
        // One ratio, with the spatial order's threshold given (an exploration).
        psf_match_settings settings;
        if (argc >= 4) settings.min_stars_spatial = std::atoi(argv[3]);
        seeing_table({std::atof(argv[2])}, settings);
        return 0;
    }
    for (star_profile profile : {star_profile::gaussian, star_profile::moffat}) {
        seeing_table({1 / 2.5, 1 / 1.5, 1.0, 1.1, 1.5, 2.5}, {}, profile);
    }
    speed(2048);
    speed(4096);
    return 0;
}
