// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/slot_captions.h"

#include "gui/app.h"
#include "viewer/display.h"

// Sets the labels above the image from the viewer state: the slot's name, its file or the reason
// it is empty, and its object. The caption of a made slot depends on whether its image exists and,
// if not, on the flags for work under way and the reasons kept for a missing product. The blinking
// captions replace two of the three labels, so they have to be set after the slot's own.
void set_label(GtkWidget* label, const std::string& text) { gtk_label_set_text(GTK_LABEL(label), text.c_str()); }

void describe_slot(tarvelox_app& app, int n) {
    switch (n) {
        case TEMPLATE_SLOT:
        case SUBJECT_SLOT:
            set_label(app.window.slot_name_label, n == TEMPLATE_SLOT ? "Template" : "Subject");
            set_label(app.window.filename_label, "Filename: " + app.viewer.slot_filename[n]);
            set_label(app.window.object_name_label, "Object name: " + app.viewer.slot_object_name[n]);
            break;
        case ALIGNED_SLOT:
            set_label(app.window.slot_name_label, "Aligned Template");
            // An empty slot says why, rather than claiming a realigned image.
            if (app.viewer.slot_image[ALIGNED_SLOT] != nullptr) {
                set_label(app.window.filename_label, "Template image, realigned to match subject image orientation.");
            } else if (app.viewer.aligning) {
                set_label(app.window.filename_label, "Aligning the template to the subject...");
            } else {
                // With no reason kept, the text ends in a full stop: "No aligned template.";
                // otherwise the reason follows a colon.
                set_label(app.window.filename_label,
                          "No aligned template" + (app.viewer.aligned_missing_reason.empty()
                                                       ? std::string(".")
                                                       : ": " + app.viewer.aligned_missing_reason));
            }
            // The aligned image is the template resampled, so it keeps the template's object name.
            set_label(app.window.object_name_label, "Object name: " + app.viewer.slot_object_name[TEMPLATE_SLOT]);
            break;
        default: {
            set_label(app.window.slot_name_label, "Result");
            // Both the flag and the image are needed for the results caption; an image that is not
            // a difference falls through to the texts below.
            const viewer_state& viewer = app.viewer;
            // An empty Result says why, or what is under way to fill it.
            if (viewer.result_is_difference && viewer.slot_image[RESULT_SLOT] != nullptr) {
                set_label(app.window.filename_label, "Results of automated supernova search.");
            } else if (viewer.aligning) {
                // Aligning is tested first because the subtraction needs the aligned template, so
                // the earlier stage is the one named.
                set_label(app.window.filename_label, "Aligning the template to the subject...");
            } else if (viewer.making_difference) {
                set_label(app.window.filename_label, "Subtracting the matched template from the subject...");
            } else {
                // The Result's own reason comes first. When it is empty, the reason the aligned
                // template is missing is used, since that leaves no difference either.
                const std::string& reason = !viewer.result_missing_reason.empty() ? viewer.result_missing_reason
                                                                                  : viewer.aligned_missing_reason;
                set_label(app.window.filename_label, "No difference" + (reason.empty() ? std::string(".") : ": " + reason));
            }
            set_label(app.window.object_name_label, "Object name: " + app.viewer.slot_object_name[SUBJECT_SLOT]);
            break;
        }
    }
}

// The object name label is left alone and keeps what describe_slot last put there.
void set_blink_labels(tarvelox_app& app) {
    set_label(app.window.filename_label, "Blinking subject image and realigned template.");
    set_label(app.window.slot_name_label,
              app.viewer.blink_phase == 0 ? " Template -- Blinking" : " Subject -- Blinking");
}

// The blinking labels must follow describe_slot, which would otherwise overwrite them. viewer_busy
// is cleared last, when the picture, the captions and current_slot all agree on slot n; until then
// a save is refused.
void present_made_slot(tarvelox_app& app, int n) {
    describe_slot(app, n);
    if (app.viewer.blink_active) set_blink_labels(app);
    present_slot(app, n);
    app.viewer.current_slot = n;
    app.viewer.viewer_busy = 0;
}
