// SPDX-License-Identifier: GPL-3.0-or-later
// Time of the brightness match and the difference image on a generated
// 2048 x 2048 pair (and 4096 x 4096), aligned first: fit_brightness on the
// alignment's stars (and, for comparison, with its own star search),
// apply_brightness and make_difference, what they add to an alignment.
//   bench_brightness_match [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "align/alignment_run.h"
#include "align/brightness_match.h"
#include "image/difference_image.h"
#include "platform/parallel_blocks.h"
#include "star_field/star_field.h"

namespace {

// Takes a copy, so sorting leaves the caller's values in order. The list must not be empty; for an
// even count the upper of the two middle values is returned, the third of four.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs work repeats times and returns the median, so that one slow run, such as a first one with
// cold caches, does not set the figure. Results that work assigns to captured variables are those
// of the last run.
double time_ms(int repeats, const std::function<void()>& work) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return median(times);
}

void bench(int size, int repeats) {
    star_field_params params;
    params.width = size;
    params.height = size;
    // Integer arithmetic: 2048 x 2048 gives 1613 stars and 4096 x 4096 gives 6452, so the density
    // stays the same.
    params.star_count = size * size / 2600;  // 400 on 1024 x 1024
    params.galaxy = star_field_galaxy{};
    params.galaxy->x = size / 2.0;
    params.galaxy->y = size / 2.0;
    star_field_subject_params subject;
    star_field_set_orientation(subject, star_field_about_centre(size, size, 0.3, 25.5, -40.2));
    // The exposure is the gain that the fit should find. With the sky level below it also sets the
    // true offset, 1300 - 1.4 times the template's sky: a template sky of 500 would make it 600.
    subject.exposure = 1.4;
    subject.sky_level = 1300;
    int status = 0;
    star_field_image_ptr template_field = star_field_make_template(params, status);
    star_field_image_ptr subject_field = star_field_make_subject(params, subject, status);
    if (status != 0) {
        std::printf("%d x %d: no fields\n", size, size);
        return;
    }
    image_ptr template_image = star_field_to_record(*template_field);
    image_ptr subject_image = star_field_to_record(*subject_field);
    image_statistics(*template_image);
    image_statistics(*subject_image);
    alignment_settings settings;
    settings.verbose = false;
    settings.warnings = false;
    const auto align_start = std::chrono::steady_clock::now();
    // Timed once, not as a median like the steps after it.
    alignment_outcome outcome = align_images(*template_image, *subject_image, settings);
    const double align_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - align_start).count();
    if (outcome.status != 0) {
        std::printf("%d x %d: alignment failed\n", size, size);
        return;
    }
    // Refers to the image held by outcome, which must therefore outlive all the timings below.
    const image_record& aligned = *outcome.aligned;

    brightness_fit searched, fit;
    const double search_ms = time_ms(repeats, [&] { searched = fit_brightness(*subject_image, aligned); });
    const double fit_ms =
        time_ms(repeats, [&] { fit = fit_brightness(*subject_image, aligned, outcome.subject_stars); });
    // Uses the fit left by the last timed run above. Whatever this call or make_difference returns
    // is destroyed inside the lambda, so its release counts in the time.
    const double apply_ms = time_ms(repeats, [&] { apply_brightness(aligned, fit, subject_image.get()); });
    const double difference_ms =
        time_ms(repeats, [&] { make_difference(*subject_image, aligned, fit.gain, fit.offset); });
    std::printf("%4d x %4d, %d threads: alignment %.0f ms; fit on the alignment's stars %.1f ms, apply %.1f ms "
                "(match %.1f ms), difference %.1f ms; gain %.4f (true 1.4), offset %.1f (true %.1f), %d stars; "
                "fit with its own star search %.1f ms, gain %.4f, offset %.1f, %d stars\n",
                size, size, thread_count(), align_ms, fit_ms, apply_ms, fit_ms + apply_ms, difference_ms, fit.gain,
                fit.offset, 1300 - 1.4 * params.sky_level, fit.stars_used, search_ms, searched.gain,
                searched.offset, searched.stars_used);
}

}  // namespace

int main(int argc, char** argv) {
    // At least one run is made, as the median needs a value: an argument of 0, a negative one or
    // one that is no number becomes 1.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    bench(2048, repeats);
    bench(4096, repeats);
    return 0;
}
