// SPDX-License-Identifier: GPL-3.0-or-later
// The one entry point of the alignment engine: from a template file and a
// subject file to the template resampled into the subject's frame.
#pragma once

#include <optional>
#include <string>

#include "align/alignment_settings.h"
#include "align/orientation_fit.h"
#include "align/star_detect.h"
#include "align/wcs_transform.h"
#include "image/image_record.h"

// How well a fitted orientation is borne out by the stars of both images.
struct alignment_quality {
    int matches = 0;      // accepted triangle matches
    int confirmed = 0;    // subject stars that land on a template star
    int compared = 0;     // subject stars compared (those that map onto the template)
    double rms = 0.0;     // residual of the confirmed stars, pixels
    // The orientation is the headers' WCS alone: too few stars matched.
    bool wcs_only = false;
    // The orientation is the headers' WCS refined on the stars that agree
    // with it: the stars alone matched too few to align.
    bool refined_from_wcs = false;
    // How far the star fit lies from the headers' WCS at the worst corner of
    // the subject, pixels; negative when the two headers hold no solutions.
    double wcs_difference = -1.0;
};

struct alignment_stars;
struct tarvelox_settings;

// The part of the configuration an alignment reads.
alignment_settings alignment_settings_of(const tarvelox_settings& settings);

// The stars of an image as the run aligns them: up to max_stars_extracted
// found by their significance, hot pixels and cosmic rays left out, centres
// refined; the first max_stars_pattern of them make the triangles.
alignment_stars alignment_stars_of(const image_record& image, const alignment_settings& settings);

// What an alignment came to.
enum class alignment_verdict {
    aligned,
    not_done,           // an image could not be read, or the run failed before the stars
    too_few_stars,      // fewer than three stars in an image
    no_match,           // no star triangle of the one image matches one of the other
    few_agree,          // a match, but few of the stars agree: another field, scale or mirroring
    too_few_to_rule_out_chance,  // a good share agree, but too few of them
    differ_in_scale,    // enough agree, but they scatter: a scale or a distortion
    subject_not_newer,  // SUBJECT_ALWAYS_NEWER is set and the subject is not newer
};

// Why an alignment came to its verdict, as the run reported it, with the
// figures behind it (the quality of the outcome holds those of the stars).
struct alignment_reason {
    alignment_verdict verdict = alignment_verdict::not_done;
    std::string message;  // the first line the run reported for it; empty when aligned
    int template_stars = 0;  // stars found in each image
    int subject_stars = 0;
    int template_date = -1, template_time = -1;  // the images' observation codes (YYYYMMDD, HHMMSS)
    int subject_date = -1, subject_time = -1;
};

// What an alignment gives: status 0 with the orientation, how well the stars
// confirm it and the template resampled into the subject's frame; status 1
// and no image on failure, already reported by the failing step. Either way
// the reason says what it came to.
struct alignment_outcome {
    int status = 1;
    alignment_reason reason;
    orientation fit;
    alignment_quality quality;
    image_ptr aligned;
    // The subject's stars as the alignment found them (star_detect at full
    // resolution, most significant first, up to max_stars_extracted), so that
    // the brightness match need not search the subject again.
    star_detection subject_stars;
};

// The alignment of two images in memory, from the pair warnings to the
// resampled template: matches their stars, fits the orientation, combs both
// images and resamples the template. The images are taken by value because
// the comb changes them; a caller that keeps its own moves in copies. Reads
// no setting but those given and keeps no state, so alignments of other
// pairs may run side by side on other threads (each reporting through its
// own log_capture).
// sky_guess, when given, is the transform that both headers' WCS solutions
// give (align/wcs_transform.h): it checks the star fit, and aligns the pair
// when too few stars match.
alignment_outcome align_images(image_record template_image, image_record subject_image,
                               const alignment_settings& settings,
                               const std::optional<wcs_alignment>& sky_guess = std::nullopt);

// align_images for a caller that goes on using the subject: it is only read
// (copied first when the comb is on, as the comb changes it), and the
// output gets a buffer of its own. The same outcome and messages.
alignment_outcome align_images_keeping_subject(image_record template_image, const image_record& subject_image,
                                               const alignment_settings& settings,
                                               const std::optional<wcs_alignment>& sky_guess = std::nullopt);

// The run's opening lines (the version) and one step line with its time
// stamp, as the run logs them when verbose.
void alignment_log_opening(const alignment_settings& settings);
void alignment_log_step(const alignment_settings& settings, const char* text);

struct import_settings;

// The run's sequence on a pair: the opening and step lines, each image taken
// as given or, when it is null, read from its file (name relative to the
// folder of reading), then align_images. The viewer hands in the images it
// holds; alignment_run reads both files. Both files' headers are read for
// their WCS: when both are fitted solutions, their transform is the sky guess.
alignment_outcome alignment_run_pair(image_ptr template_image, const char* template_name, image_ptr subject_image,
                                     const char* subject_name, const import_settings& reading,
                                     const alignment_settings& settings);

// alignment_run_pair through align_images_keeping_subject: the subject is
// read into subject_image when that is null, and left as it was.
alignment_outcome alignment_run_pair_keeping_subject(image_ptr template_image, const char* template_name,
                                                     image_ptr& subject_image, const char* subject_name,
                                                     const import_settings& reading,
                                                     const alignment_settings& settings);

// Reads the configuration into a settings value of its own, imports both
// files (names relative to its FITS_PATH) and aligns them. Null and status 1 on
// failure, already reported by the failing step. When fitted is given, it
// receives the fitted orientation; when quality is given, how well the stars
// confirm it; when reason is given, what the run came to.
image_ptr alignment_run(const char* template_name, const char* subject_name, int& status,
                        orientation* fitted = nullptr, alignment_quality* quality = nullptr,
                        alignment_reason* reason = nullptr);
