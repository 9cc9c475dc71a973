#include "align/alignment_run.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "align/alignment_attempt.h"
#include "align/reorientation.h"
#include "align/source_list.h"
#include "align/star_detect.h"
#include "align/triplets.h"
#include "core/config.h"
#include "core/log.h"
#include "image/import.h"

namespace {

void warn_about_pair(const image_record& template_image, const image_record& subject_image,
                     const alignment_settings& settings) {
    if (!settings.warnings) return;
    const std::string undefined = "[undefined]";
    // Names that the batch takes for one object ("NGC 7331", "ngc7331") do
    // not differ: compared as the batch compares them, normalised.
    auto normalised = [](const char* name) {
        std::string text = name;
        fits_objfield_alphanum_strip(text.data(), false);  // never null
        return std::string(text.c_str());
    };
    if (undefined != template_image.object_name && undefined != subject_image.object_name &&
        normalised(template_image.object_name) != normalised(subject_image.object_name)) {
        gui_log(format_message("\n*** WARNING: OBJECT fields in template and subject FITS files do not match ***\n"));
    }
    if (template_image.date_code > subject_image.date_code ||
        (template_image.date_code == subject_image.date_code && template_image.time_code > subject_image.time_code)) {
        gui_log(format_message(
            "\n*** WARNING: Template appears newer than subject. But SUBJECT_ALWAYS_NEWER is not set. So I'm "
            "assuming user knows best.\n"));
    }
}

// How well a star's centre is known, as a signal-to-noise ratio: its
// significance, up to where other errors than the noise (the profile's
// shape, the pixels' sampling) take over; a saturated star is placed by the
// middle of its core, good to a few tenths of a pixel.
double centre_precision(const detected_star& star) {
    constexpr double NOISE_LIMITED_UP_TO = 50.0;
    constexpr double SATURATED = 10.0;
    return star.saturated ? SATURATED : std::min(star.significance, NOISE_LIMITED_UP_TO);
}

// The triangles need three stars of each image.
bool has_three_stars(const alignment_stars& stars, int& status) {
    if (stars.pattern.count >= 3) return true;
    triplets_report_too_few_stars();
    status = 1;
    return false;
}

// Tells the user why the best attempt was refused.
void report_refusal(const alignment_attempt_result& attempt) {
    if (!attempt.matched) {
        triplets_report_no_match();
        return;
    }
    const alignment_quality& q = attempt.quality;
    switch (attempt.verdict) {
    case agreement_verdict::scattered:
        gui_error(format_message(
            "Error: The alignment found could not be confirmed: the %d of %d stars that agree scatter by %.2f px. "
            "The images may differ in scale or be distorted.\n",
            q.confirmed, q.compared, q.rms));
        return;
    case agreement_verdict::too_few_stars:
        gui_error(format_message(
            "Error: The alignment found could not be confirmed: %d of %d stars agree, too few to rule out chance. "
            "The images may show too few stars (a short exposure, thin cloud).\n",
            q.confirmed, q.compared));
        return;
    default:
        gui_error(format_message(
            "Error: The alignment found could not be confirmed: only %d of %d stars agree. The images may show "
            "different fields, or differ in scale or orientation (mirrored).\n",
            q.confirmed, q.compared));
    }
}

}  // namespace

alignment_settings alignment_settings_of(const tarvelox_settings& settings) {
    alignment_settings result;
    result.max_stars_extracted = settings.max_stars_extracted;
    result.max_stars_pattern = settings.max_stars_pattern;
    result.max_stars_seeing = settings.max_stars_seeing;
    result.comb_hotpixels = settings.fits_comb_hotpixels != 0;
    result.list_sources = settings.source_list != 0;
    result.star_verbose = settings.star_verbose != 0;
    result.verbose = settings.main_verbose != 0;
    result.warnings = settings.display_warnings != 0;
    return result;
}

namespace {

// The stars found in a width x height image, as the run aligns them.
alignment_stars alignment_stars_from(int width, int height, const star_detection& detection,
                                     const alignment_settings& settings) {
    alignment_stars stars;
    stars.width = width;
    stars.height = height;
    const int found = static_cast<int>(detection.stars.size());
    // As many as max_stars_pattern; below 1, as many as the run's source
    // lists hold (the larger of the two star limits).
    const int pattern_stars =
        settings.max_stars_pattern >= 1 ? settings.max_stars_pattern : std::max(settings.max_stars_seeing, 0);
    const int pattern = std::min(pattern_stars, found);
    stars.pattern = source_list(pattern);
    stars.pattern.count = pattern;
    stars.pattern.centre_x.resize(pattern);
    stars.pattern.centre_y.resize(pattern);
    for (int i = 0; i < found; ++i) {
        const detected_star& star = detection.stars[i];
        if (i < pattern) {
            stars.pattern.x[i] = star.peak_x;
            stars.pattern.y[i] = star.peak_y;
            // The triangles keep their vertices in list order: a rank stands
            // in for the brightness.
            stars.pattern.brightness[i] = pattern - i;
            stars.pattern.centre_x[i] = star.x;
            stars.pattern.centre_y[i] = star.y;
        }
        stars.all.x.push_back(star.x);
        stars.all.y.push_back(star.y);
        stars.all.precision.push_back(centre_precision(star));
    }
    stars.star_width = detection.star_width;
    stars.narrow_sources = detection.rejected_narrow;
    return stars;
}

}  // namespace

alignment_stars alignment_stars_of(const image_record& image, const alignment_settings& settings) {
    return alignment_stars_from(image.width, image.height, star_detect(image, settings.max_stars_extracted),
                                settings);
}

void alignment_log_opening(const alignment_settings& settings) {
    if (!settings.verbose) return;
    gui_log(format_message("TARVELOX-ALIGN\nVersion " TARVELOX_VERSION "\nCompile time: %s %s\n", __TIME__, __DATE__));
}

void alignment_log_step(const alignment_settings& settings, const char* text) {
    if (settings.verbose) gui_log(format_message("\n[%s] %s\n", gui_timestamp(), text));
}

namespace {

// align_images on a subject that is either taken over (taken points to it:
// the comb changes it and its buffer becomes the output's) or only read
// (taken is null, the comb is off, and the output gets a buffer of its own).
alignment_outcome align_pair(image_record& template_image, const image_record& subject_image, image_record* taken,
                             const alignment_settings& settings) {
    alignment_outcome outcome;
    auto log_verbose = [&](const char* message) {
        if (settings.verbose) gui_log(message);
    };
    warn_about_pair(template_image, subject_image, settings);

    alignment_log_step(settings, "Source extracting");
    const int capacity = std::max(settings.max_stars_pattern, settings.max_stars_seeing);
    // The peak-ranked sources serve the seeing of the hot-pixel comb and the
    // source listing; with neither asked for, nothing would read them.
    const bool sources_needed = settings.list_sources || settings.comb_hotpixels;
    source_list_ptr template_sources = sources_needed
                                           ? source_extract(template_image, capacity, settings.list_sources)
                                           : std::make_unique<source_list>();
    source_list_ptr subject_sources = sources_needed ? source_extract(subject_image, capacity, settings.list_sources)
                                                     : std::make_unique<source_list>();

    const alignment_stars template_stars = alignment_stars_of(template_image, settings);
    // The subject's stars are kept for what follows the alignment (the blink's brightness match).
    outcome.subject_stars = star_detect(subject_image, settings.max_stars_extracted);
    const alignment_stars subject_stars =
        alignment_stars_from(subject_image.width, subject_image.height, outcome.subject_stars, settings);
    if (!has_three_stars(template_stars, outcome.status) || !has_three_stars(subject_stars, outcome.status))
        return outcome;

    alignment_attempt_result attempt =
        alignment_attempt_either_way(template_stars, subject_stars, settings.star_verbose);
    if (!attempt.confirmed()) {
        report_refusal(attempt);
        return outcome;
    }
    const orientation fit = attempt.fit;
    outcome.fit = fit;
    outcome.quality = attempt.quality;
    log_verbose(format_message(
        "\n[%s] Orientation derived from pattern recognition:\nX-OFFSET = %5d\nY-OFFSET = %5d\nROTATION = %7f "
        "radians\n",
        gui_timestamp(), truncate_to_int(fit.x_offset), truncate_to_int(fit.y_offset), fit.rotation));
    log_verbose(format_message(
        "Confirmed by %d of %d stars compared, rms %.3f px, from %d triangle matches%s\n", attempt.quality.confirmed,
        attempt.quality.compared, attempt.quality.rms, attempt.quality.matches,
        fit.mirrored ? "; the subject is mirrored" : ""));
    log_verbose(format_message("Model: %s, scale %.6f template pixels per subject pixel\n",
                               transform_model_name(fit.model), transform_scale(fit)));
    log_verbose(format_message(
        "Sources narrower than the stars left out (hot pixels, cosmic rays, noise): %d in the template, %d in the "
        "subject\n",
        template_stars.narrow_sources, subject_stars.narrow_sources));

    const double template_seeing = seeing_measure(template_image, *template_sources, settings.max_stars_seeing);
    const double subject_seeing = seeing_measure(subject_image, *subject_sources, settings.max_stars_seeing);
    comb_hotpixels(template_image, template_seeing, settings);
    if (taken != nullptr) comb_hotpixels(*taken, subject_seeing, settings);

    // The first guess: the fitted orientation, background 0, exposure 1,
    // noise 1, convolution width 0.001, no supernova (the record's defaults).
    model_parameters parameters;
    parameters.placement = fit;
    log_verbose(format_message(
        "\n[%s] First guess at brightness correction:\nBACKGROUND = %5f\nEXPOSURE = %5f\nNOISE = %5f\n",
        gui_timestamp(), parameters.background, parameters.exposure, parameters.noise));

    {
        // A subject taken over is not needed any more: its buffer becomes the
        // output's.
        std::optional<reorientation_workspace> made;
        if (taken != nullptr) {
            made.emplace(template_image, std::move(*taken), settings.warnings);
        } else {
            made.emplace(template_image, subject_image, settings.warnings);
        }
        reorientation_workspace& workspace = *made;
        alignment_log_step(settings, "Generating reorientated image...");
        int status = 0;
        workspace.reorientate(template_image, parameters, status);
        // The output's pixels move into the result rather than being copied.
        outcome.aligned = workspace.take_output();
        image_statistics(*outcome.aligned);
    }

    alignment_log_step(settings, "Finishing");
    outcome.status = 0;
    return outcome;
}

}  // namespace

alignment_outcome align_images(image_record template_image, image_record subject_image,
                               const alignment_settings& settings) {
    return align_pair(template_image, subject_image, &subject_image, settings);
}

alignment_outcome align_images_keeping_subject(image_record template_image, const image_record& subject_image,
                                               const alignment_settings& settings) {
    // The comb changes the subject: it works on a copy, which then serves
    // as the output's buffer.
    if (settings.comb_hotpixels) {
        return align_images(std::move(template_image), std::move(*image_copy(subject_image)), settings);
    }
    return align_pair(template_image, subject_image, nullptr, settings);
}

namespace {

// The run's opening and reading steps: an image not given is read from its
// file. False when one cannot be read (the reader has said why).
bool read_pair(image_ptr& template_image, const char* template_name, image_ptr& subject_image,
               const char* subject_name, const import_settings& reading, const alignment_settings& settings) {
    alignment_log_opening(settings);
    alignment_log_step(settings, "Reading in template FITS file");
    if (template_image == nullptr) template_image = import_fits(template_name, reading);
    if (template_image == nullptr) return false;
    alignment_log_step(settings, "Reading in subject FITS file");
    if (subject_image == nullptr) subject_image = import_fits(subject_name, reading);
    return subject_image != nullptr;
}

}  // namespace

alignment_outcome alignment_run_pair(image_ptr template_image, const char* template_name, image_ptr subject_image,
                                     const char* subject_name, const import_settings& reading,
                                     const alignment_settings& settings) {
    if (!read_pair(template_image, template_name, subject_image, subject_name, reading, settings)) return {};
    return align_images(std::move(*template_image), std::move(*subject_image), settings);
}

alignment_outcome alignment_run_pair_keeping_subject(image_ptr template_image, const char* template_name,
                                                     image_ptr& subject_image, const char* subject_name,
                                                     const import_settings& reading,
                                                     const alignment_settings& settings) {
    if (!read_pair(template_image, template_name, subject_image, subject_name, reading, settings)) return {};
    return align_images_keeping_subject(std::move(*template_image), *subject_image, settings);
}

image_ptr alignment_run(const char* template_name, const char* subject_name, int& status, orientation* fitted,
                        alignment_quality* quality) {
    tarvelox_settings configured;
    configure(configured, status);
    if (status != 0) return nullptr;
    alignment_outcome outcome = alignment_run_pair(nullptr, template_name, nullptr, subject_name,
                                                   import_settings_of(configured), alignment_settings_of(configured));
    if (outcome.status != 0) {
        status = 1;
        return nullptr;
    }
    if (fitted != nullptr) *fitted = outcome.fit;
    if (quality != nullptr) *quality = outcome.quality;
    return std::move(outcome.aligned);
}
