#include "align/alignment_run.h"

#include <algorithm>

#include "align/reorientation.h"
#include "align/source_list.h"
#include "align/triplets.h"
#include "image/import.h"
#include "shell/config.h"
#include "shell/log.h"

namespace {

void log_verbose(const char* message) {
    if (MAIN_VERBOSE) gui_log(message);
}

// Step message of the run, with its time stamp.
void log_step(const char* text) {
    if (MAIN_VERBOSE) gui_log(format_message("\n[%s] %s\n", gui_timestamp(), text));
}

void warn_about_pair(const image_record& template_image, const image_record& subject_image) {
    if (!DISPLAY_WARNINGS) return;
    const std::string undefined = "[undefined]";
    if (undefined != template_image.object_name && undefined != subject_image.object_name &&
        std::string(template_image.object_name) != subject_image.object_name) {
        gui_log(format_message("\n*** WARNING: OBJECT fields in template and subject FITS files do not match ***\n"));
    }
    if (template_image.date_code > subject_image.date_code ||
        (template_image.date_code == subject_image.date_code && template_image.time_code > subject_image.time_code)) {
        gui_log(format_message(
            "\n*** WARNING: Template appears newer than subject. But SUBJECT_ALWAYS_NEWER is not set. So I'm "
            "assuming user knows best.\n"));
    }
}

}  // namespace

image_ptr alignment_run(const char* template_name, const char* subject_name, int& status, orientation* fitted,
                        alignment_quality* quality) {
    configure(status);
    if (status != 0) return nullptr;
    log_verbose(format_message("TARVELOX-ALIGN\nVersion 0.6.0\nCompile time: %s %s\n", __TIME__, __DATE__));

    log_step("Reading in template FITS file");
    image_ptr template_image = import_fits(template_name);
    if (template_image == nullptr) {
        status = 1;
        return nullptr;
    }
    log_step("Reading in subject FITS file");
    image_ptr subject_image = import_fits(subject_name);
    if (subject_image == nullptr) {
        status = 1;
        return nullptr;
    }
    warn_about_pair(*template_image, *subject_image);

    log_step("Source extracting");
    const int capacity = std::max(MAX_STARS_PATTERN, MAX_STARS_SEEING);
    source_list_ptr template_sources = source_extract(*template_image, capacity);
    source_list_ptr subject_sources = source_extract(*subject_image, capacity);

    triplet_catalogue_ptr template_catalogue =
        triplets_build(*template_image, *template_sources, MAX_STARS_PATTERN, status);
    if (template_catalogue == nullptr) return nullptr;
    triplet_catalogue_ptr subject_catalogue =
        triplets_build(*subject_image, *subject_sources, MAX_STARS_PATTERN, status);
    if (subject_catalogue == nullptr) return nullptr;

    triplet_match_list_ptr matches = triplets_match(*template_catalogue, *subject_catalogue, *template_sources,
                                                    *subject_sources, status);
    if (matches == nullptr) return nullptr;
    alignment_fit(*matches, status);
    if (status != 0) {
        star_pair_table_free();
        return nullptr;
    }
    orientation fit = orientation_fit(*matches, *template_catalogue, *subject_catalogue, *template_sources,
                                      *subject_sources);
    star_pair_table_free();
    if (fitted != nullptr) *fitted = fit;
    if (quality != nullptr) quality->matches = matches->count;
    log_verbose(format_message(
        "\n[%s] Orientation derived from pattern recognition:\nX-OFFSET = %5d\nY-OFFSET = %5d\nROTATION = %7f "
        "radians\n",
        gui_timestamp(), truncate_to_int(fit.x_offset), truncate_to_int(fit.y_offset), fit.rotation));

    double template_seeing = seeing_measure(*template_image, *template_sources, MAX_STARS_SEEING);
    double subject_seeing = seeing_measure(*subject_image, *subject_sources, MAX_STARS_SEEING);
    comb_hotpixels(*template_image, template_seeing);
    comb_hotpixels(*subject_image, subject_seeing);

    // The first guess: the fitted orientation, background 0, exposure 1,
    // noise 1, convolution width 0.001, no supernova (the record's defaults).
    model_parameters parameters;
    parameters.x_offset = fit.x_offset;
    parameters.y_offset = fit.y_offset;
    parameters.rotation = fit.rotation;
    log_verbose(format_message(
        "\n[%s] First guess at brightness correction:\nBACKGROUND = %5f\nEXPOSURE = %5f\nNOISE = %5f\n",
        gui_timestamp(), parameters.background, parameters.exposure, parameters.noise));

    reorientation_workspace_create(*template_image, *subject_image);
    log_step("Generating reorientated image...");
    reorientate(*template_image, parameters, status);
    // The output's pixels move into the result rather than being copied.
    image_ptr result = reorientation_take_output();
    image_statistics(*result);
    reorientation_workspace_free();

    log_step("Finishing");
    return result;
}
