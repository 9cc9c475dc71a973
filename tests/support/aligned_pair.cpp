// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/aligned_pair.h"

#include "align/alignment_run.h"

namespace {

// Sensitivities of the mosaic's red, green, green and blue pixels.
constexpr double MOSAIC_SENSITIVITY[4] = {0.95, 1.0, 1.0, 0.4};

// Scales each pixel in place by its position in the repeating 2 x 2 tile: the index 2 * (y % 2) +
// x % 2 gives pixel (3, 2) entry 1 and pixel (3, 3) entry 3, a factor of 0.4. The tile follows the
// image's own grid, so it does not turn with the subject's sky.
void through_colour_mosaic(star_field_image& image) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            float& value = image.pixels[static_cast<std::size_t>(y) * image.width + x];
            value = static_cast<float>(value * MOSAIC_SENSITIVITY[2 * (y % 2) + x % 2]);
        }
    }
}

}  // namespace

aligned_pair make_aligned_pair(const aligned_pair_params& params) {
    aligned_pair pair;
    star_field_params field;
    field.seed = 7;
    field.galaxy = star_field_galaxy{};
    // Taken from the pair's own field, so the sky level a test reads there is the one the template
    // was generated with.
    field.sky_level = pair.template_sky;
    // A shallower count of bright stars than the default: a few saturate.
    field.luminosity_slope = 0.6;
    field.brightest_peak = 400000.0;
    star_field_subject_params subject;
    star_field_set_orientation(subject, star_field_about_centre(field.width, field.height, 0.2, 37.3, -21.6));
    subject.exposure = params.exposure;
    subject.sky_level = params.subject_sky;
    subject.fwhm = params.subject_fwhm;
    subject.supernova = params.supernova;
    int status = 0;
    pair.template_field = star_field_make_template(field, status);
    pair.subject_field = star_field_make_subject(field, subject, status);
    // Both generator calls share this status; on failure the pair goes back before either field is
    // dereferenced.
    if (status != 0) return pair;
    // The mosaic has to go on before the records are made, since statistics and alignment work
    // from those.
    if (params.colour_mosaic) {
        through_colour_mosaic(*pair.template_field);
        through_colour_mosaic(*pair.subject_field);
    }
    image_ptr template_image = star_field_to_record(*pair.template_field);
    pair.subject = star_field_to_record(*pair.subject_field);
    image_statistics(*template_image);
    image_statistics(*pair.subject);

    alignment_settings settings;
    settings.verbose = false;
    settings.warnings = false;
    alignment_outcome outcome = align_images(*template_image, *pair.subject, settings);
    if (outcome.status == 0) pair.aligned = std::move(outcome.aligned);
    pair.subject_stars = std::move(outcome.subject_stars);
    return pair;
}

// Pairs the stars by id, not by position in the list, and takes the template's first star as its
// brightest. Fluxes of 500 in the subject and 1000 in the template give 0.5. Both fields must be
// set and the template must hold a star.
double aligned_pair::light_ratio() const {
    const star_field_star& brightest = template_field->stars.front();
    for (const star_field_star& star : subject_field->stars) {
        if (star.id == brightest.id) return star.flux / brightest.flux;
    }
    return 0.0;
}
