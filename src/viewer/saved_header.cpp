// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/saved_header.h"

#include <cstdio>

#include "image/display_transform.h"
#include "image/fits_header_cards.h"
#include "image/image_path.h"

namespace {

// Builds the header notes that go with a slot's image when it is saved as FITS, and the words that
// name the slot's content. The notes begin with HISTORY lines on what the image is, then its
// files, and for an image made from the pair also the orientation and the brightness match. Last
// come the observation cards of the source file, or a line saying why they are absent. Everything
// is read from the viewer state as it stands at the call, except the cards, which are read from
// disk.
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;

// Any slot other than the template's is labelled "Subject: ", so callers pass only the two slots
// that are loaded from files.
std::string file_line(const viewer_state& viewer, int slot) {
    return (slot == TEMPLATE_SLOT ? "Template: " : "Subject: ") + viewer.slot_filename[slot];
}

// The alignment's orientation, in two lines that each fit one HISTORY card.
void add_orientation(const viewer_state& viewer, std::vector<std::string>& history) {
    // Without a fit one line stands in for the offset, rotation and scale, and the dereference
    // below is never reached.
    if (!viewer.aligned_orientation) {
        history.push_back("Orientation: not known");
        return;
    }
    const orientation& fit = *viewer.aligned_orientation;
    char text[160];
    std::snprintf(text, sizeof text, "Offset (subject to template): x %.3f px, y %.3f px", fit.x_offset, fit.y_offset);
    history.push_back(text);
    // The fit holds radians and the card shows degrees: a rotation of 0.01 is written as 0.5730
    // deg.
    std::snprintf(text, sizeof text, "Rotation: %.4f deg, %s", fit.rotation * DEGREES_PER_RADIAN,
                  fit.mirrored ? "subject mirrored" : "not mirrored");
    history.push_back(text);
    // A rigid fit gets no scale line; for the other models the scale is written with the model's
    // name.
    if (fit.model != transform_model::rigid) {
        std::snprintf(text, sizeof text, "Scale: %.6f template px per subject px (%s)", transform_scale(fit),
                      transform_model_name(fit.model));
        history.push_back(text);
    }
}

// The brightness match of the pair; applied says whether these pixels have it.
void add_brightness(const viewer_state& viewer, bool applied, std::vector<std::string>& history) {
    const brightness_fit& fit = viewer.aligned_fit;
    // Without a valid fit the line gives gain 1 and offset 0 in place of the fit's own numbers.
    if (!fit.valid) {
        history.push_back("Brightness match: too few stars to fit; gain 1, offset 0");
    } else {
        char text[160];
        // The plus flag keeps the sign on the offset, so 3.5 reads "+3.50 ADU" and the line still
        // reads as a sum.
        std::snprintf(text, sizeof text, "Brightness match: subject = %.5f x template %+.2f ADU, %d stars", fit.gain,
                      fit.offset, fit.stars_used);
        history.push_back(text);
    }
    // Added after either line above, so a failed fit can carry it too.
    if (!applied) history.push_back("The brightness match is not applied to these pixels");
}

}  // namespace

// The search flag is tested before the difference flag, so a Result with both set is named as the
// PSF-matched one. The save messages use these words as well.
std::string slot_content_name(const viewer_state& viewer, int n) {
    switch (n) {
    case TEMPLATE_SLOT: return "template";
    case SUBJECT_SLOT: return "subject";
    case ALIGNED_SLOT: return "aligned template";
    default: return viewer.result_is_search ? "PSF-matched difference" : viewer.result_is_difference ? "difference" : "result";
    }
}

// Lines are pushed in the order they are to be read, and the one about the source's header comes
// last. A header that cannot be read doesn't stop the save: the reason is returned in problem and
// the HISTORY lines stay.
saved_header saved_header_of(const viewer_state& viewer, int n) {
    saved_header header;
    std::vector<std::string>& history = header.notes.history;
    // The file whose header the saved image takes.
    const int source = n == TEMPLATE_SLOT ? TEMPLATE_SLOT : SUBJECT_SLOT;
    switch (n) {
    case TEMPLATE_SLOT:
    case SUBJECT_SLOT:
        history.push_back("Tarvelox " + slot_content_name(viewer, n));
        if (!viewer.slot_filename[n].empty()) history.push_back(file_line(viewer, n));
        // The comb holds one entry for each changed pixel, so its size is the count written.
        if (!viewer.slot_comb[n].empty()) {
            history.push_back("Hot-pixel comb: " + std::to_string(viewer.slot_comb[n].size()) + " pixels blanked (0)");
        }
        break;
    case ALIGNED_SLOT:
        history.push_back("Tarvelox aligned template: template resampled into the subject's frame");
        history.push_back(file_line(viewer, TEMPLATE_SLOT));
        history.push_back(file_line(viewer, SUBJECT_SLOT));
        add_orientation(viewer, history);
        // The aligned slot's own pixels are saved, without the gain and offset, hence false here
        // and true for the plain difference.
        add_brightness(viewer, false, history);
        break;
    default:
        if (viewer.result_is_search || viewer.result_is_difference) {
            // The PSF-matched difference owes nothing to the brightness match.
            history.push_back(std::string(viewer.result_is_search
                                              ? "Tarvelox PSF-matched difference: subject - (kernel * template + "
                                                "background) + "
                                              : "Tarvelox difference: subject - (gain x template + offset) + ") +
                              std::to_string(DIFFERENCE_ZERO));
            history.push_back("Difference zero: " + std::to_string(DIFFERENCE_ZERO) +
                              " is no change; 0 where no difference is known");
            history.push_back(file_line(viewer, TEMPLATE_SLOT));
            history.push_back(file_line(viewer, SUBJECT_SLOT));
            add_orientation(viewer, history);
            if (!viewer.result_is_search) add_brightness(viewer, true, history);
        } else {
            history.push_back("Tarvelox result");
        }
        break;
    }
    const std::string& name = viewer.slot_filename[source];
    // With no file name, or a Result not marked as a difference, there is no source to take cards
    // from, and the HISTORY lines are returned as they are.
    if (name.empty() || (n == RESULT_SLOT && !viewer.result_is_difference)) return header;
    // A JPEG source leaves problem empty, so the save is not reported as having lost a header.
    if (image_path_is_jpeg(name)) {
        history.push_back("Header: none, " + name + " is a JPEG file");
        return header;
    }
    std::string error;
    // slot_folder was recorded when the slot was loaded, so a later change of the configured
    // folder doesn't lead to another file of the same name.
    if (fits_observation_cards(viewer.slot_folder[source] + name, header.notes.cards, error)) {
        history.push_back("Header: the cards of " + name);
    } else {
        header.problem = error;
        history.push_back("Header: none, " + error);
    }
    return header;
}
