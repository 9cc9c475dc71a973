// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "image/fits_open.h"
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
    if (!settings.subject_always_newer &&
        (template_image.date_code > subject_image.date_code ||
         (template_image.date_code == subject_image.date_code && template_image.time_code > subject_image.time_code))) {
        gui_log(format_message(
            "\n*** WARNING: Template appears newer than subject. But SUBJECT_ALWAYS_NEWER is not set. So I'm "
            "assuming user knows best.\n"));
    }
}

// A report made by another step, logged as it was, and its first line.
std::string reported(void (*report)()) {
    std::vector<logged_message> messages;
    {
        log_capture capture(messages);
        report();
    }
    for (const logged_message& message : messages) {
        if (message.error) {
            gui_error(message.text.c_str());
        } else {
            gui_log(message.text.c_str());
        }
    }
    return first_error_line(messages);
}

// Reports an error and keeps it as the outcome's reason.
void refuse(alignment_outcome& outcome, alignment_verdict verdict, const std::string& text) {
    gui_error(text.c_str());
    outcome.status = 1;
    outcome.reason.verdict = verdict;
    outcome.reason.message = first_error_line({logged_message{text, true}});
}

// An observation date and time as YYYY-MM-DD HH:MM:SS.
std::string observation_time(int date, int time) {
    return format_message("%04d-%02d-%02d %02d:%02d:%02d", date / 10000, date / 100 % 100, date % 100, time / 10000,
                          time / 100 % 100, time % 100);
}

// With SUBJECT_ALWAYS_NEWER set, a subject that is not newer than its
// template is refused. Both images must say when they were taken; where one
// does not, nothing tells that it is older, and the pair is aligned.
bool subject_is_newer_where_required(const image_record& template_image, const image_record& subject_image,
                                     const alignment_settings& settings, alignment_outcome& outcome) {
    if (!settings.subject_always_newer) return true;
    const int td = template_image.date_code, tt = template_image.time_code;
    const int sd = subject_image.date_code, st = subject_image.time_code;
    if (td < 0 || tt < 0 || sd < 0 || st < 0) return true;
    if (sd > td || (sd == td && st > tt)) return true;
    refuse(outcome, alignment_verdict::subject_not_newer,
           format_message("Error: The subject (taken %s) is not newer than the template (taken %s), and "
                          "SUBJECT_ALWAYS_NEWER is set: the pair is not aligned.\n",
                          observation_time(sd, st).c_str(), observation_time(td, tt).c_str()));
    return false;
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
bool has_three_stars(const alignment_stars& stars, alignment_outcome& outcome) {
    if (stars.pattern.count >= 3) return true;
    outcome.status = 1;
    outcome.reason.verdict = alignment_verdict::too_few_stars;
    outcome.reason.message = reported(triplets_report_too_few_stars);
    return false;
}

// Tells the user why the best attempt was refused, and keeps it as the reason.
void report_refusal(const alignment_attempt_result& attempt, alignment_outcome& outcome) {
    outcome.quality = attempt.quality;
    if (!attempt.matched) {
        outcome.reason.verdict = alignment_verdict::no_match;
        outcome.reason.message = reported(triplets_report_no_match);
        return;
    }
    const alignment_quality& q = attempt.quality;
    switch (attempt.verdict) {
    case agreement_verdict::scattered:
        refuse(outcome, alignment_verdict::differ_in_scale, format_message(
            "Error: The alignment found could not be confirmed: the %d of %d stars that agree scatter by %.2f px. "
            "The images may differ in scale or be distorted.\n",
            q.confirmed, q.compared, q.rms));
        return;
    case agreement_verdict::too_few_stars:
        refuse(outcome, alignment_verdict::too_few_to_rule_out_chance, format_message(
            "Error: The alignment found could not be confirmed: %d of %d stars agree, too few to rule out chance. "
            "The images may show too few stars (a short exposure, thin cloud).\n",
            q.confirmed, q.compared));
        return;
    default:
        refuse(outcome, alignment_verdict::few_agree, format_message(
            "Error: The alignment found could not be confirmed: only %d of %d stars agree. The images may show "
            "different fields, or differ in scale or orientation (mirrored).\n",
            q.confirmed, q.compared));
    }
}

// The star fit and the headers' WCS disagree when they put a corner of the
// subject further apart than this; the star fit then stands only on strong
// confirmation: at least STRONG_STARS agreeing, and half the stars compared.
constexpr double SKY_DISAGREES = 3.0;  // pixels
constexpr int STRONG_STARS = 10;

bool strongly_confirmed(const alignment_quality& q) {
    return q.confirmed >= STRONG_STARS && 2 * q.confirmed >= q.compared;
}

// Whether a transform puts any part of the subject's frame on the template.
bool frames_overlap(const orientation& o, int template_width, int template_height, int subject_width,
                    int subject_height) {
    constexpr int STEPS = 8;
    for (int j = 0; j <= STEPS; ++j)
        for (int i = 0; i <= STEPS; ++i) {
            const pixel_point at =
                template_point_of(o, {(subject_width - 1.0) * i / STEPS, (subject_height - 1.0) * j / STEPS});
            if (at.x >= 0 && at.y >= 0 && at.x <= template_width - 1.0 && at.y <= template_height - 1.0) return true;
        }
    return false;
}

// The star attempt checked against the headers' WCS solutions: kept when
// the two agree, or when it disagrees but the stars confirm it strongly;
// else the WCS refined on the stars when they confirm that, else the WCS
// alone (flagged in the quality), as long as it puts the frames together.
alignment_attempt_result checked_against_sky(alignment_attempt_result attempt, const wcs_alignment& sky,
                                             const alignment_stars& template_stars,
                                             const alignment_stars& subject_stars,
                                             const alignment_settings& settings) {
    const int width = subject_stars.width, height = subject_stars.height;
    if (attempt.confirmed()) {
        const double difference = largest_difference(attempt.fit, sky.transform, width, height);
        attempt.quality.wcs_difference = difference;
        if (difference <= SKY_DISAGREES) return attempt;
        if (settings.warnings)
            gui_log(format_message(
            "\n*** WARNING: The star fit differs from the headers' WCS by %.1f px at the worst corner ***\n",
            difference));
        if (strongly_confirmed(attempt.quality)) return attempt;
    }
    if (!frames_overlap(sky.transform, template_stars.width, template_stars.height, width, height)) return attempt;
    if (template_stars.all.size() >= 3 && subject_stars.all.size() >= 3) {
        alignment_attempt_result from_sky = alignment_attempt_from(template_stars, subject_stars, sky.transform);
        if (from_sky.confirmed()) {
            from_sky.quality.wcs_difference = largest_difference(from_sky.fit, sky.transform, width, height);
            from_sky.quality.refined_from_wcs = true;
            return from_sky;
        }
    }
    alignment_attempt_result alone;
    alone.fit = sky.transform;
    alone.quality.wcs_only = true;
    alone.quality.wcs_difference = 0.0;
    if (settings.warnings)
        gui_log(format_message(
        "\n*** WARNING: Too few stars match: aligned by the headers' WCS alone (its grid fitted to %.2f px) ***\n",
        sky.largest_residual));
    return alone;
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
    result.subject_always_newer = settings.subject_always_newer != 0;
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
                             const alignment_settings& settings, const std::optional<wcs_alignment>& sky_guess) {
    alignment_outcome outcome;
    auto log_verbose = [&](const char* message) {
        if (settings.verbose) gui_log(message);
    };
    outcome.reason.template_date = template_image.date_code;
    outcome.reason.template_time = template_image.time_code;
    outcome.reason.subject_date = subject_image.date_code;
    outcome.reason.subject_time = subject_image.time_code;
    warn_about_pair(template_image, subject_image, settings);
    if (!subject_is_newer_where_required(template_image, subject_image, settings, outcome)) return outcome;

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
    outcome.reason.template_stars = template_stars.all.size();
    outcome.reason.subject_stars = subject_stars.all.size();
    const bool enough_stars = template_stars.pattern.count >= 3 && subject_stars.pattern.count >= 3;
    if (!sky_guess && (!has_three_stars(template_stars, outcome) || !has_three_stars(subject_stars, outcome)))
        return outcome;

    alignment_attempt_result attempt;
    if (enough_stars) attempt = alignment_attempt_either_way(template_stars, subject_stars, settings.star_verbose);
    if (sky_guess) attempt = checked_against_sky(attempt, *sky_guess, template_stars, subject_stars, settings);
    if (!attempt.confirmed() && !attempt.quality.wcs_only) {
        report_refusal(attempt, outcome);
        return outcome;
    }
    const orientation fit = attempt.fit;
    outcome.fit = fit;
    outcome.quality = attempt.quality;
    // Where the orientation came from: the stars' triangles, the headers' WCS
    // refined on the stars, or the headers' WCS alone when too few stars
    // matched; and what the stars said of it.
    const alignment_quality& q = attempt.quality;
    const char* source = q.wcs_only           ? "the headers' WCS"
                         : q.refined_from_wcs ? "the headers' WCS, refined on the stars"
                                              : "pattern recognition";
    log_verbose(format_message(
        "\n[%s] Orientation derived from %s:\nX-OFFSET = %5d\nY-OFFSET = %5d\nROTATION = %7f radians\n",
        gui_timestamp(), source, truncate_to_int(fit.x_offset), truncate_to_int(fit.y_offset), fit.rotation));
    const char* mirrored = fit.mirrored ? "; the subject is mirrored" : "";
    if (q.wcs_only)
        log_verbose(format_message("Not confirmed by the stars: too few match; the headers' WCS is taken as it is%s\n",
                                   mirrored));
    else if (q.refined_from_wcs)
        log_verbose(format_message(
            "Confirmed by %d of %d stars compared, rms %.3f px, refined from the headers' WCS (%.2f px from it at "
            "the worst corner)%s\n",
            q.confirmed, q.compared, q.rms, q.wcs_difference, mirrored));
    else
        log_verbose(format_message("Confirmed by %d of %d stars compared, rms %.3f px, from %d triangle matches%s\n",
                                   q.confirmed, q.compared, q.rms, q.matches, mirrored));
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
        outcome.aligned->clip_level = template_image.clip_level;  // the template's light, resampled
        image_statistics(*outcome.aligned);
    }

    alignment_log_step(settings, "Finishing");
    outcome.status = 0;
    outcome.reason.verdict = alignment_verdict::aligned;
    return outcome;
}

}  // namespace

alignment_outcome align_images(image_record template_image, image_record subject_image,
                               const alignment_settings& settings, const std::optional<wcs_alignment>& sky_guess) {
    return align_pair(template_image, subject_image, &subject_image, settings, sky_guess);
}

alignment_outcome align_images_keeping_subject(image_record template_image, const image_record& subject_image,
                                               const alignment_settings& settings,
                                               const std::optional<wcs_alignment>& sky_guess) {
    // The comb changes the subject: it works on a copy, which then serves
    // as the output's buffer.
    if (settings.comb_hotpixels) {
        return align_images(std::move(template_image), std::move(*image_copy(subject_image)), settings, sky_guess);
    }
    return align_pair(template_image, subject_image, nullptr, settings, sky_guess);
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

// The header cards of the FITS file fits_path + name; nothing when it cannot
// be read as one (a JPEG among them).
std::optional<std::string> header_cards_of(const char* name, const import_settings& reading) {
    if (name == nullptr) return std::nullopt;
    int status = 0;
    const std::string path = reading.fits_path + name;
    fits_file_ptr file = fits_open_literal_image(path.c_str(), &status);
    if (!file) return std::nullopt;
    return fits_header_text(file.get(), false, status);
}

// The transform of both headers' WCS, when both are fitted solutions.
std::optional<wcs_alignment> sky_guess_of(const image_record& template_image, const char* template_name,
                                          const image_record& subject_image, const char* subject_name,
                                          const import_settings& reading) {
    const std::optional<std::string> template_cards = header_cards_of(template_name, reading);
    const std::optional<std::string> subject_cards = header_cards_of(subject_name, reading);
    if (!template_cards || !subject_cards) return std::nullopt;
    return wcs_alignment_of_headers(*template_cards, template_image.width, template_image.height, *subject_cards,
                                    subject_image.width, subject_image.height);
}

}  // namespace

alignment_outcome alignment_run_pair(image_ptr template_image, const char* template_name, image_ptr subject_image,
                                     const char* subject_name, const import_settings& reading,
                                     const alignment_settings& settings) {
    if (!read_pair(template_image, template_name, subject_image, subject_name, reading, settings)) return {};
    const std::optional<wcs_alignment> sky_guess =
        sky_guess_of(*template_image, template_name, *subject_image, subject_name, reading);
    return align_images(std::move(*template_image), std::move(*subject_image), settings, sky_guess);
}

alignment_outcome alignment_run_pair_keeping_subject(image_ptr template_image, const char* template_name,
                                                     image_ptr& subject_image, const char* subject_name,
                                                     const import_settings& reading,
                                                     const alignment_settings& settings) {
    if (!read_pair(template_image, template_name, subject_image, subject_name, reading, settings)) return {};
    const std::optional<wcs_alignment> sky_guess =
        sky_guess_of(*template_image, template_name, *subject_image, subject_name, reading);
    return align_images_keeping_subject(std::move(*template_image), *subject_image, settings, sky_guess);
}

image_ptr alignment_run(const char* template_name, const char* subject_name, int& status, orientation* fitted,
                        alignment_quality* quality, alignment_reason* reason) {
    tarvelox_settings configured;
    configure(configured, status);
    if (status != 0) return nullptr;
    alignment_outcome outcome = alignment_run_pair(nullptr, template_name, nullptr, subject_name,
                                                   import_settings_of(configured), alignment_settings_of(configured));
    if (reason != nullptr) *reason = outcome.reason;
    if (outcome.status != 0) {
        status = 1;
        return nullptr;
    }
    if (fitted != nullptr) *fitted = outcome.fit;
    if (quality != nullptr) *quality = outcome.quality;
    return std::move(outcome.aligned);
}
