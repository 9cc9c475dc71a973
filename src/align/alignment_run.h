// The one entry point of the alignment engine: from a template file and a
// subject file to the template resampled into the subject's frame.
#pragma once

#include "align/alignment_settings.h"
#include "align/orientation_fit.h"
#include "align/star_detect.h"
#include "image/image_record.h"

// How well a fitted orientation is borne out by the stars of both images.
struct alignment_quality {
    int matches = 0;      // accepted triangle matches
    int confirmed = 0;    // subject stars that land on a template star
    int compared = 0;     // subject stars compared (those that map onto the template)
    double rms = 0.0;     // residual of the confirmed stars, pixels
};

struct alignment_stars;
struct tarvelox_settings;

// The part of the configuration an alignment reads.
alignment_settings alignment_settings_of(const tarvelox_settings& settings);

// The stars of an image as the run aligns them: up to max_stars_extracted
// found by their significance, hot pixels and cosmic rays left out, centres
// refined; the first max_stars_pattern of them make the triangles.
alignment_stars alignment_stars_of(const image_record& image, const alignment_settings& settings);

// What an alignment gives: status 0 with the orientation, how well the stars
// confirm it and the template resampled into the subject's frame; status 1
// and no image on failure, already reported by the failing step.
struct alignment_outcome {
    int status = 1;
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
alignment_outcome align_images(image_record template_image, image_record subject_image,
                               const alignment_settings& settings);

// align_images for a caller that goes on using the subject: it is only read
// (copied first when the comb is on, as the comb changes it), and the
// output gets a buffer of its own. The same outcome and messages.
alignment_outcome align_images_keeping_subject(image_record template_image, const image_record& subject_image,
                                               const alignment_settings& settings);

// The run's opening lines (the version) and one step line with its time
// stamp, as the run logs them when verbose.
void alignment_log_opening(const alignment_settings& settings);
void alignment_log_step(const alignment_settings& settings, const char* text);

struct import_settings;

// The run's sequence on a pair: the opening and step lines, each image taken
// as given or, when it is null, read from its file (name relative to the
// folder of reading), then align_images. The viewer hands in the images it
// holds; alignment_run reads both files.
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
// confirm it.
image_ptr alignment_run(const char* template_name, const char* subject_name, int& status,
                        orientation* fitted = nullptr, alignment_quality* quality = nullptr);
