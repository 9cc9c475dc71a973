// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/drop_gui.h"

#include <string>

#include "batch/dropped_name.h"
#include "batch/fits_path.h"
#include "gui/open_file_gui.h"
#include "core/config.h"
#include "core/log.h"
#include "gui/app.h"

// Turns a drop on the image into an ordinary open: the raw bytes become a string, the string a
// full name, the name its remainder under FITS_PATH, and the remainder the entry text that
// gui_open_file is then run on. Each step may end the handler, and a failure before
// open_entry_set_name leaves the entry as it was. A drop on a busy viewer is ignored without a
// message.
void gui_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                            gpointer user_data) {
    tarvelox_app& app = app_of(user_data);
    if (app.viewer.viewer_busy == 1) return;
    const guchar* bytes = data != nullptr ? gtk_selection_data_get_data(data) : nullptr;
    const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
    if (bytes == nullptr || length < 0) {
        if (DISPLAY_WARNINGS == 1) gui_log(format_message("*** WARNING: NULL filename received by Drag and Drop.\n"));
        return;
    }
    // Built from pointer and length, so the bytes need no terminator; a length of 0 passes the
    // test above and goes on as an empty string.
    const std::string received(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    gui_log(format_message("[%s] Received file by drag-and-drop, filename: %s\n", gui_timestamp(), received.c_str()));

    std::optional<std::string> name = dropped_full_name(received);
    if (!name) {
        gui_error(format_message("[%s] Error: File name received by drag-and-drop is cut by the limit of %zu "
                                 "characters. Nothing was opened.\n",
                                 gui_timestamp(), DROP_COPY_LIMIT));
        return;
    }
    std::optional<std::string> remainder = fits_path_remainder(*name, FITS_PATH);
    if (!remainder) {
        gui_error(format_message("[%s] Error: File received by drag-and-drop (%s) does not live in standard FITS path "
                                 "(%s) specified in tarvelox.config. Either change tarvelox.config, or move file into "
                                 "this path.\n",
                                 gui_timestamp(), name->c_str(), FITS_PATH.c_str()));
        return;
    }
    // The entry must hold the new name before gui_open_file runs, or the open would act on the
    // earlier text.
    if (!open_entry_set_name(app.window, *remainder)) return;
    gui_open_file(nullptr, &app);
}
