#include "viewer/saving.h"

#include <filesystem>
#include <new>
#include <string>

#include "batch/batch_state.h"
#include "core/config.h"
#include "core/log.h"
#include "core/version.h"
#include "gui/app.h"
#include "gui/dialogs.h"
#include "image/jpeg_export.h"
#include "platform/replacing_file.h"
#include "viewer/display.h"

namespace {

constexpr std::size_t SAVE_NAME_LIMIT = 255;

// The name in save_entry, cut to its limit.
std::string save_name(const main_window_handles& window) {
    return std::string(gtk_entry_get_text(GTK_ENTRY(window.save_entry))).substr(0, SAVE_NAME_LIMIT);
}

// The checks and lines both saves share. Returns the image to save and its
// file name, or null when the save ends here.
const image_record* begin_save(const tarvelox_app& app, const char* kind, std::string& name) {
    if (app.viewer.viewer_busy) return nullptr;
    if (app.viewer.blink_active) {
        gui_error(format_message(
            "[%s] Error: Tarvelox is presently in blinking mode. Select image to be exported, and then try "
            "again.\n",
            gui_timestamp()));
        return nullptr;
    }
    gui_log(format_message("[%s] Commencing output of image to %s file.\n", gui_timestamp(), kind));
    const image_record* image = app.viewer.slot_image[app.viewer.current_slot].get();
    if (image == nullptr || image->pixels.empty()) {
        gui_error(format_message("[%s] Error: There is no image on show to save: the slot is empty.\n", gui_timestamp()));
        return nullptr;
    }
    name = save_name(app.window);
    gui_log(format_message("[%s] Output filename, excluding path = %s\n", gui_timestamp(), name.c_str()));
    return image;
}

// The same file, however it is named (links, "..", relative parts).
bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// An observation the batch lists, or one of the two file slots: a save
// must never replace the user's data.
bool is_known_observation(const viewer_state& viewer, const std::string& path) {
    for (const batch_list* list : {&batch.subjects, &batch.templates}) {
        const filelist_entry* entry = list->head;
        for (int i = 0; entry != nullptr && i < list->count; ++i, entry = entry->next) {
            if (same_file(path, FITS_PATH + entry->filename)) return true;
        }
    }
    for (int n : {TEMPLATE_SLOT, SUBJECT_SLOT}) {
        if (!viewer.slot_filename[n].empty() && same_file(path, FITS_PATH + viewer.slot_filename[n])) return true;
    }
    return false;
}

// Runs the save at once, asks first when it would replace a file, and
// refuses to replace an observation. The save gets the app as its data.
void save_with_care(tarvelox_app& app, const std::string& name, confirm_action save) {
    const std::string path = JPEG_PATH + name;
    if (is_known_observation(app.viewer, path)) {
        gui_error(format_message("[%s] Error: %s is an observation of this night: it is not replaced. Choose another "
                                 "name.\n",
                                 gui_timestamp(), path.c_str()));
        return;
    }
    // Only a file that could be replaced is asked about; anything else
    // goes to the writer, which refuses it with the reason.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error) && replace_target_problem(path).empty()) {
        gui_confirm(format_message("The file %s exists. Replace it?", path.c_str()), save, &app);
        return;
    }
    save(nullptr, &app);
}

// The closing line claims success only when the writer succeeded; a failure
// has been reported by the writer in its own words.
void end_save(const char* kind, int status) {
    if (status == 0) gui_log(format_message("[%s] Completed output of image to %s file.\n", gui_timestamp(), kind));
}

void write_jpeg(const tarvelox_app& app) {
    const image_record* image = app.viewer.slot_image[app.viewer.current_slot].get();
    if (image == nullptr) return;
    const std::string name = save_name(app.window);
    // The settings keep what the save chose (grey T in all three channels,
    // this slot's brightness), as they always have; the writer is handed them.
    set_jpeg_brightness(app.viewer.slot_brightness_factor[app.viewer.current_slot]);
    int status = 0;
    set_jpeg_options(JPEG_CHANNEL_T, JPEG_CHANNEL_T, JPEG_CHANNEL_T, status);
    if (status != 0) return;
    jpeg_make(*image, *image, *image, jpeg_options_of(current_settings, jpeg_brightness_factor), name, -999, -999,
              status);
    end_save("JPEG", status);
}

// The slot as it is on screen: the image it shows (the matched template in
// the aligned slot), with the display's stretch and the slot's factor, grey.
// The configuration's JPEG choices are neither used nor changed.
void write_jpeg_as_shown(const tarvelox_app& app) {
    const int n = app.viewer.current_slot;
    const image_record* image = shown_image(app.viewer, n);
    if (image == nullptr) return;
    jpeg_options options = jpeg_options_of(current_settings, app.viewer.slot_brightness_factor[n]);
    options.as_fits = false;
    options.transform_type = shown_transform_type(app, n);
    for (int& channel : options.channels) channel = JPEG_CHANNEL_T;
    int status = 0;
    jpeg_make(*image, *image, *image, options, save_name(app.window), -999, -999, status);
    end_save("JPEG", status);
}

void write_fits(const tarvelox_app& app) {
    const image_record* image = app.viewer.slot_image[app.viewer.current_slot].get();
    if (image == nullptr) return;
    const std::string name = save_name(app.window);
    jpeg_options options = jpeg_options_of(current_settings, jpeg_brightness_factor);
    options.as_fits = true;
    // A FITS save leaves the JPEG illustrations set to JPEG (not FITS).
    JPEG_AS_FITS = 0;
    int status = 0;
    jpeg_make(*image, *image, *image, options, name, -999, -999, status);
    end_save("FITS", status);
}

// Short of memory a save ends with a reason; the session goes on. The
// confirmation's OK, or the save at once, with the app as data.
template <void (*write)(const tarvelox_app&)>
void write_guarded(GtkWidget*, gpointer app) {
    try {
        write(app_of(app));
    } catch (const std::bad_alloc&) {
        gui_error(format_message("[%s] Error: Not enough memory to save the image.\n", gui_timestamp()));
    }
}

}  // namespace

gboolean save_jpeg_clicked(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    std::string name;
    if (begin_save(app, "JPEG", name) != nullptr) save_with_care(app, name, write_guarded<write_jpeg>);
    return TRUE;
}

gboolean save_jpeg_as_shown_clicked(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    std::string name;
    if (begin_save(app, "JPEG", name) != nullptr) save_with_care(app, name, write_guarded<write_jpeg_as_shown>);
    return TRUE;
}

gboolean save_fits_clicked(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    std::string name;
    if (begin_save(app, "FITS", name) != nullptr) save_with_care(app, name, write_guarded<write_fits>);
    return TRUE;
}

gboolean autosearch_clicked(GtkWidget*, gpointer) {
    gui_error(format_message("[%s] Full automated supernova searching is disabled in version " TARVELOX_VERSION
                             " of Tarvelox.\n", gui_timestamp()));
    return TRUE;
}
