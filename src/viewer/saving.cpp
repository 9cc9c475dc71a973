// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/saving.h"

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "core/version.h"
#include "gui/app.h"
#include "gui/dialogs.h"
#include "image/jpeg_export.h"
#include "image/output_name.h"
#include "image/rgb_picture.h"
#include "platform/replacing_file.h"
#include "viewer/window_output_guard.h"
#include "viewer/batch_search.h"
#include "viewer/display.h"
#include "viewer/saved_header.h"
#include "viewer/slot_overlays.h"
#include "viewer/status_line.h"

namespace {

constexpr std::size_t SAVE_NAME_LIMIT = 255;

// One of the three saves: the word of its log lines, the extension its files
// get, and how the status line says what was written.
struct save_form {
    const char* file_kind;
    output_kind extension;
    const char* written_as;
};
constexpr save_form JPEG_SAVE{"JPEG", output_kind::jpeg, "as JPEG"};
constexpr save_form SHOWN_SAVE{"JPEG", output_kind::jpeg, "as shown, as JPEG"};
constexpr save_form FITS_SAVE{"FITS", output_kind::fits, "as FITS"};

// The name the save writes: the one in save_entry, cut to its limit, with
// the form's extension when it has none.
std::string save_name(const main_window_handles& window, output_kind extension) {
    const std::string typed = std::string(gtk_entry_get_text(GTK_ENTRY(window.save_entry))).substr(0, SAVE_NAME_LIMIT);
    return output_file_name(typed, extension);
}

std::string slot_words(const viewer_state& viewer, int n) { return "the " + slot_content_name(viewer, n); }

void say_not_saved(tarvelox_app& app, const std::string& why) { status_line_show(app.window, "Not saved: " + why); }

// The checks and lines all saves share. Returns the image to save and its
// file name, or null when the save ends here.
const image_record* begin_save(tarvelox_app& app, const save_form& form, std::string& name) {
    if (app.viewer.viewer_busy) {
        say_not_saved(app, "the viewer is busy (an alignment is under way); save again when it is done.");
        return nullptr;
    }
    if (app.viewer.blink_active) {
        gui_error(format_message(
            "[%s] Error: Tarvelox is presently in blinking mode. Select image to be exported, and then try "
            "again.\n",
            gui_timestamp()));
        say_not_saved(app, "blinking is on; show the image to save, then save again.");
        return nullptr;
    }
    gui_log(format_message("[%s] Commencing output of image to %s file.\n", gui_timestamp(), form.file_kind));
    const int n = app.viewer.current_slot;
    const image_record* image = app.viewer.slot_image[n].get();
    if (image == nullptr || image->pixels.empty()) {
        gui_error(format_message("[%s] Error: There is no image on show to save: the slot is empty.\n", gui_timestamp()));
        say_not_saved(app, slot_words(app.viewer, n) + " slot is empty.");
        return nullptr;
    }
    name = save_name(app.window, form.extension);
    gui_log(format_message("[%s] Output filename, excluding path = %s\n", gui_timestamp(), name.c_str()));
    return image;
}

// Cancel in the question whether to replace a file: it stays.
template <output_kind extension>
void keep_existing(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    say_not_saved(app, JPEG_PATH + save_name(app.window, extension) + " exists and was kept.");
}

// Runs the save at once, asks first when it would replace a file (saying
// so when that file is an image under FITS_PATH), and refuses to replace an
// observation or to write through a link out of JPEG_PATH. The save gets the
// app as its data.
template <output_kind extension>
void save_with_care(tarvelox_app& app, const std::string& name, confirm_action save) {
    const std::string path = JPEG_PATH + name;
    const output_verdict verdict = output_check(path, window_output_guard(app.viewer, JPEG_PATH.empty() ? "." : JPEG_PATH));
    if (verdict.risk == output_risk::observation) {
        gui_error(format_message("[%s] Error: %s is an observation of this night: it is not replaced. Choose another "
                                 "name.\n",
                                 gui_timestamp(), path.c_str()));
        say_not_saved(app, path + " is an observation of this night; choose another name.");
        return;
    }
    if (verdict.risk == output_risk::outside_link) {
        gui_error(format_message("[%s] Error: %s is not written: %s. Choose another name.\n", gui_timestamp(),
                                 path.c_str(), verdict.reason.c_str()));
        say_not_saved(app, path + " " + verdict.reason + "; choose another name.");
        return;
    }
    if (verdict.risk == output_risk::image) {
        status_line_show(app.window, "Not saved yet: " + path + " is an image under FITS_PATH; replace it?");
        gui_confirm(format_message("The file %s exists and %s. Replace it?", path.c_str(), verdict.reason.c_str()),
                    save, &app, keep_existing<extension>);
        return;
    }
    // Only a file that could be replaced is asked about; anything else
    // goes to the writer, which refuses it with the reason.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error) && replace_target_problem(path).empty()) {
        status_line_show(app.window, "Not saved yet: " + path + " exists; replace it?");
        gui_confirm(format_message("The file %s exists. Replace it?", path.c_str()), save, &app,
                    keep_existing<extension>);
        return;
    }
    save(nullptr, &app);
}

// The closing line claims success only when the writer succeeded; a failure
// has been reported by the writer in its own words.
void end_save(const char* kind, int status) {
    if (status == 0) gui_log(format_message("[%s] Completed output of image to %s file.\n", gui_timestamp(), kind));
}

// Grey T in all three channels at this slot's brightness, written as JPEG
// whatever the configuration's illustration choices: the writer is handed
// them as its options, and the window's settings stay as configured.
void write_jpeg(tarvelox_app& app, const image_record& image, const std::string& name, int& status) {
    set_jpeg_brightness(app.viewer.slot_brightness_factor[app.viewer.current_slot]);
    jpeg_options options = jpeg_options_of(current_settings, jpeg_brightness_factor);
    for (int& channel : options.channels) channel = JPEG_CHANNEL_T;
    options.as_fits = false;
    jpeg_make(image, image, image, options, name, -999, -999, status);
}

// Draws what lies over slot n on screen into the picture of its whole frame
// at 1:1. A picture too large for the drawing library keeps its grey alone.
void draw_overlays(tarvelox_app& app, int n, rgb_picture& picture) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, picture.width);
    cairo_surface_t* surface = nullptr;
    if (stride == picture.width * 4) {
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(picture.pixels.data()),
                                                      CAIRO_FORMAT_RGB24, picture.width, picture.height, stride);
    }
    if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        gui_log(format_message("[%s] The %d x %d picture is too large to draw the marks on; it is saved without "
                               "them.\n",
                               gui_timestamp(), picture.width, picture.height));
        if (surface != nullptr) cairo_surface_destroy(surface);
        return;
    }
    view_geometry frame;
    frame.image_width = frame.area_width = picture.width;
    frame.image_height = frame.area_height = picture.height;
    cairo_t* drawing = cairo_create(surface);
    overlays_paint(app, n, drawing, frame);
    cairo_destroy(drawing);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

// The slot as it is on screen: the image it shows (the matched template in
// the aligned slot), with the display's stretch and the slot's factor, grey,
// and the marks over it. The configuration's JPEG choices are neither used
// nor changed.
void write_jpeg_as_shown(tarvelox_app& app, const std::string& name, int& status) {
    const int n = app.viewer.current_slot;
    const image_record* image = shown_image(app.viewer, n);
    rgb_picture picture = grey_picture(*image, app.viewer.slot_brightness_factor[n], shown_transform_type(app, n));
    draw_overlays(app, n, picture);
    jpeg_write_picture(picture, current_settings.jpeg_path + name, status);
}

// The raw pixels, with the header of the image's source and what it is.
// Returns why that header is missing, if it is.
std::string write_fits(tarvelox_app& app, const image_record& image, const std::string& name, int& status) {
    const saved_header header = saved_header_of(app.viewer, app.viewer.current_slot);
    if (!header.problem.empty()) {
        gui_log(format_message("[%s] The image is saved without the header of its source: %s\n", gui_timestamp(),
                               header.problem.c_str()));
    }
    fits_make(image, current_settings.jpeg_path + name, header.notes, status, current_settings.fits_verbose != 0);
    return header.problem;
}

// The first error the save reported, on one line.
std::string first_error_text(const std::vector<logged_message>& messages) {
    for (const logged_message& message : messages) {
        if (!message.error) continue;
        std::string text;
        for (char c : message.text) {
            const char put = c == '\n' ? ' ' : c;
            if (put == ' ' && (text.empty() || text.back() == ' ')) continue;
            text += put;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    return "";
}

// Writes the slot on show in the form; the confirmation's OK, or the save at
// once, with the app as data. Short of memory a save ends with a reason and
// the session goes on. The status line says what was written where, or why
// nothing was; the messages go to the log (and a dialog) as they came.
template <const save_form* form>
void write_slot(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    const int n = app.viewer.current_slot;
    const image_record* image = app.viewer.slot_image[n].get();
    if (image == nullptr) return;
    const std::string name = save_name(app.window, form->extension);
    const std::string path = current_settings.jpeg_path + name;
    std::vector<logged_message> messages;
    std::string missing_header;
    int status = 0;
    {
        log_capture capture(messages);
        try {
            if (form == &FITS_SAVE) {
                missing_header = write_fits(app, *image, name, status);
            } else if (form == &SHOWN_SAVE) {
                write_jpeg_as_shown(app, name, status);
            } else {
                write_jpeg(app, *image, name, status);
            }
        } catch (const std::bad_alloc&) {
            gui_error(format_message("[%s] Error: Not enough memory to save the image.\n", gui_timestamp()));
            status = 1;
        }
        end_save(form->file_kind, status);
    }
    log_replay(messages);
    const std::string what = slot_words(app.viewer, n) + " " + form->written_as;
    if (status != 0) {
        const std::string reason = first_error_text(messages);
        status_line_show(app.window, "Saving " + what + " failed" + (reason.empty() ? "." : ": " + reason));
        return;
    }
    status_line_show(app.window, "Saved " + what + ": " + path +
                                     (missing_header.empty() ? "" : " (without its source's header: " +
                                                                        missing_header + ")"));
}

template <const save_form* form>
gboolean start_save(gpointer data) {
    tarvelox_app& app = app_of(data);
    std::string name;
    if (begin_save(app, *form, name) != nullptr) save_with_care<form->extension>(app, name, write_slot<form>);
    return TRUE;
}

}  // namespace

gboolean save_jpeg_clicked(GtkWidget*, gpointer data) { return start_save<&JPEG_SAVE>(data); }

gboolean save_jpeg_as_shown_clicked(GtkWidget*, gpointer data) { return start_save<&SHOWN_SAVE>(data); }

gboolean save_fits_clicked(GtkWidget*, gpointer data) { return start_save<&FITS_SAVE>(data); }

gboolean autosearch_clicked(GtkWidget* button, gpointer data) { return batch_search_clicked(button, data); }
