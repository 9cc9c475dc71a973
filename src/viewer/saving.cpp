#include "viewer/saving.h"

#include <string>

#include "image/jpeg_export.h"
#include "shell/config.h"
#include "shell/log.h"
#include "shell/main_window.h"
#include "viewer/slots.h"

namespace {

constexpr std::size_t SAVE_NAME_LIMIT = 255;

// The checks and lines both saves share. Returns the image to save and its
// file name, or null when the save ends here.
const image_record* begin_save(const char* kind, std::string& name) {
    if (viewer_busy) return nullptr;
    if (blink_active) {
        gui_error(format_message(
            "[%s] Error: Tarvelox is presently in blinking mode. Select image to be exported, and then try "
            "again.\n",
            gui_timestamp()));
        return nullptr;
    }
    gui_log(format_message("[%s] Commencing output of image to %s file.\n", gui_timestamp(), kind));
    const image_record* image = slot_image[current_slot].get();
    if (image == nullptr || image->pixels.empty()) return nullptr;
    name = std::string(gtk_entry_get_text(GTK_ENTRY(window_handles.save_entry))).substr(0, SAVE_NAME_LIMIT);
    gui_log(format_message("[%s] Output filename, excluding path = %s\n", gui_timestamp(), name.c_str()));
    return image;
}

// The closing line claims success only when the writer succeeded; a failure
// has been reported by the writer in its own words.
void end_save(const char* kind, int status) {
    if (status == 0) gui_log(format_message("[%s] Completed output of image to %s file.\n", gui_timestamp(), kind));
}

}  // namespace

gboolean save_jpeg_clicked(GtkWidget*, gpointer) {
    std::string name;
    const image_record* image = begin_save("JPEG", name);
    if (image == nullptr) return TRUE;
    // The settings keep what the save chose (grey T in all three channels,
    // this slot's brightness), as they always have; the writer is handed them.
    set_jpeg_brightness(slot_brightness_factor[current_slot]);
    int status = 0;
    set_jpeg_options(JPEG_CHANNEL_T, JPEG_CHANNEL_T, JPEG_CHANNEL_T, status);
    if (status != 0) return TRUE;
    jpeg_make(*image, *image, *image, jpeg_options_of(current_settings, jpeg_brightness_factor), name, -999, -999,
              status);
    end_save("JPEG", status);
    return TRUE;
}

gboolean save_fits_clicked(GtkWidget*, gpointer) {
    std::string name;
    const image_record* image = begin_save("FITS", name);
    if (image == nullptr) return TRUE;
    jpeg_options options = jpeg_options_of(current_settings, jpeg_brightness_factor);
    options.as_fits = true;
    // A FITS save leaves the JPEG illustrations set to JPEG (not FITS).
    JPEG_AS_FITS = 0;
    int status = 0;
    jpeg_make(*image, *image, *image, options, name, -999, -999, status);
    end_save("FITS", status);
    return TRUE;
}

gboolean autosearch_clicked(GtkWidget*, gpointer) {
    gui_error(format_message("[%s] Full automated supernova searching is disabled in version " TARVELOX_VERSION
                             " of Tarvelox.\n", gui_timestamp()));
    return TRUE;
}
