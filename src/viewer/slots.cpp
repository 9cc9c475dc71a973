#include "viewer/slots.h"

#include "align/alignment_run.h"
#include "align/source_list.h"
#include "image/display_transform.h"
#include "image/import.h"
#include "shell/config.h"
#include "shell/main_window.h"
#include "viewer/display.h"

int current_slot = TEMPLATE_SLOT;
image_ptr slot_image[4];
double slot_brightness_factor[4] = {1.0, 1.0, 1.0, 1.0};
std::string slot_filename[2];
std::string slot_object_name[2];
int viewer_busy = 0;
int blink_active = 0;
int blink_phase = 0;
int alignment_stale = 0;

namespace {

void set_label(GtkWidget* label, const std::string& text) { gtk_label_set_text(GTK_LABEL(label), text.c_str()); }

// The three labels that describe the slot on screen.
void describe_slot(int n) {
    switch (n) {
        case TEMPLATE_SLOT:
        case SUBJECT_SLOT:
            set_label(window_handles.slot_name_label, n == TEMPLATE_SLOT ? "Template" : "Subject");
            set_label(window_handles.filename_label, "Filename: " + slot_filename[n]);
            set_label(window_handles.object_name_label, "Object name: " + slot_object_name[n]);
            break;
        case ALIGNED_SLOT:
            set_label(window_handles.slot_name_label, "Aligned Template");
            set_label(window_handles.filename_label, "Template image, realigned to match subject image orientation.");
            set_label(window_handles.object_name_label, "Object name: " + slot_object_name[TEMPLATE_SLOT]);
            break;
        default:
            set_label(window_handles.slot_name_label, "Result");
            set_label(window_handles.filename_label, "Results of automated supernova search.");
            set_label(window_handles.object_name_label, "Object name: " + slot_object_name[SUBJECT_SLOT]);
            break;
    }
}

// Shows slot n as it was last rendered; the handlers of the three slots that
// are never computed on demand.
gboolean show_rendered_slot(int n) {
    if (viewer_busy) return TRUE;
    viewer_busy = 1;
    blink_active = 0;
    describe_slot(n);
    present_slot(n);
    current_slot = n;
    viewer_busy = 0;
    return TRUE;
}

// Blanks hot pixels using the image's own seeing (the comb itself follows
// FITS_COMB_HOTPIXELS).
void comb_loaded_image(image_record& image) {
    const alignment_settings settings = alignment_settings_of(current_settings);
    source_list_ptr sources = source_extract(image, settings.max_stars_seeing, settings.list_sources);
    double seeing = seeing_measure(image, *sources, settings.max_stars_seeing);
    comb_hotpixels(image, seeing, settings);
}

}  // namespace

void set_slot_filename(int slot, const std::string& name) {
    slot_filename[slot] = name.substr(0, SLOT_FILENAME_LIMIT);
}

void load_slot(int n) {
    std::optional<std::string> object = fits_object_peek(slot_filename[n].c_str(), nullptr, nullptr);
    slot_object_name[n] = object ? object->substr(0, SLOT_OBJECT_NAME_LIMIT) : "<undefined>";
    slot_image[n].reset();
    if (!slot_filename[n].empty()) slot_image[n] = import_fits(slot_filename[n].c_str());
    if (slot_image[n] != nullptr) comb_loaded_image(*slot_image[n]);
    gui_imagedisplay(n);
    if (n == current_slot) {
        set_label(window_handles.filename_label, "Filename: " + slot_filename[n]);
        set_label(window_handles.object_name_label, "Object name: " + slot_object_name[n]);
        present_slot(n);
    }
    alignment_stale = 1;
    if (current_slot == ALIGNED_SLOT && !blink_active) show_aligned_template(nullptr, nullptr);
}

gboolean show_template(GtkWidget*, gpointer) { return show_rendered_slot(TEMPLATE_SLOT); }
gboolean show_subject(GtkWidget*, gpointer) { return show_rendered_slot(SUBJECT_SLOT); }
gboolean show_result(GtkWidget*, gpointer) { return show_rendered_slot(RESULT_SLOT); }

gboolean show_aligned_template(GtkWidget*, gpointer) {
    if (viewer_busy) return TRUE;
    viewer_busy = 1;
    blink_active = 0;
    if (alignment_stale) {
        alignment_stale = 0;
        slot_image[ALIGNED_SLOT].reset();
        if (!slot_filename[TEMPLATE_SLOT].empty() && !slot_filename[SUBJECT_SLOT].empty()) {
            int status = 0;
            slot_image[ALIGNED_SLOT] =
                alignment_run(slot_filename[TEMPLATE_SLOT].c_str(), slot_filename[SUBJECT_SLOT].c_str(), status);
        }
        gui_imagedisplay(ALIGNED_SLOT);
    }
    describe_slot(ALIGNED_SLOT);
    present_slot(ALIGNED_SLOT);
    current_slot = ALIGNED_SLOT;
    viewer_busy = 0;
    return TRUE;
}

gboolean blink_start(GtkWidget*, gpointer) {
    blink_phase = 1;
    blink_active = 1;
    blink_tick(nullptr);
    return TRUE;
}

gboolean blink_tick(gpointer) {
    if (!blink_active) return TRUE;
    if (blink_phase == 0) {
        blink_phase = 1;
        show_subject(nullptr, nullptr);
    } else {
        blink_phase = 0;
        show_aligned_template(nullptr, nullptr);
    }
    set_label(window_handles.filename_label, "Blinking subject image and realigned template.");
    set_label(window_handles.slot_name_label, blink_phase == 0 ? " Template -- Blinking" : " Subject -- Blinking");
    blink_active = 1;
    return TRUE;
}

void slots_release() {
    for (image_ptr& image : slot_image) image.reset();
}

void viewer_reset() {
    slots_release();
    current_slot = TEMPLATE_SLOT;
    for (double& factor : slot_brightness_factor) factor = 1.0;
    for (std::string& name : slot_filename) name.clear();
    for (std::string& name : slot_object_name) name.clear();
    viewer_busy = blink_active = blink_phase = alignment_stale = 0;
    display_width = display_height = 0;
    display_transform_type = TRANSFORM_LINEAR;
}
