// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/open_file_gui.h"

#include "gui/batch_gui.h"
#include "gui/file_selection_gui.h"
#include "batch/filename_cleaner.h"
#include "batch/folder_scan.h"
#include "core/config.h"
#include "core/log.h"
#include "gui/dialogs.h"
#include "viewer/batch_search.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"

namespace {

// The entry's working copy: at most 1022 of its characters, cleaned.
constexpr std::size_t ENTRY_COPY_LIMIT = 1022;

// gui_open_file and gui_import_folder both take the name from here, so the folder named in the
// question and the folder imported go through the same cut and cleaning.
std::string cleaned_entry_text(const main_window_handles& window) {
    // GTK keeps ownership of the returned text; the copy lets the cleaning change it without
    // touching what the entry shows.
    std::string text = gtk_entry_get_text(GTK_ENTRY(window.open_entry));
    if (text.size() > ENTRY_COPY_LIMIT) text.resize(ENTRY_COPY_LIMIT);
    filelist_cleanfilename(text);
    return text;
}

}  // namespace

void gui_browse(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    if (app.viewer.viewer_busy == 1) return;
    open_file_selection(app, "File selection", FITS_PATH + gtk_entry_get_text(GTK_ENTRY(app.window.open_entry)),
                        gui_browse_ok);
}

void gui_browse_ok(GtkWidget*, gpointer dialog) {
    tarvelox_app& app = app_of_dialog(dialog);
    std::optional<std::string> name = chosen_name_under_fits_path(dialog);
    // The order of the tests matters: the name is read only when there is one. Either failure
    // returns before the dialog is destroyed, which leaves it open for another choice.
    if (!name || !open_entry_set_name(app.window, *name)) return;
    // No name is passed on: gui_open_file reads back the entry that was set just above, so the
    // entry must be filled first. Its widget argument is unused, hence the null.
    gui_open_file(nullptr, &app);
    // gui_open_file reports no result, so the dialog closes even when the load was refused, for
    // example in blink mode.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

bool open_entry_set_name(const main_window_handles& window, const std::string& name) {
    GtkEntry* entry = GTK_ENTRY(window.open_entry);
    const gint limit = gtk_entry_get_max_length(entry);
    // Tested before the length, because g_utf8_strlen needs valid UTF-8; the short circuit below
    // keeps it from running on anything else.
    const bool is_text = g_utf8_validate(name.c_str(), -1, nullptr);
    // GTK uses a limit of 0 for no limit. The count is in characters, not bytes: with a limit of
    // 255, a name of 255 characters passes and one of 256 is refused. Without this test GTK would
    // cut the name to fit, and the entry would then name another file.
    if (!is_text || (limit > 0 && g_utf8_strlen(name.c_str(), -1) > limit)) {
        gui_error(format_message("[%s] Error: File name (%s) does not fit the file entry, which holds UTF-8 text of "
                                 "at most %d characters. Nothing was opened.\n",
                                 gui_timestamp(), name.c_str(), limit));
        return false;
    }
    gtk_entry_set_text(entry, name.c_str());
    return true;
}

void gui_open_file(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    viewer_state& viewer = app.viewer;
    const std::string name = cleaned_entry_text(app.window);
    if (viewer.viewer_busy == 1) return;
    // Takes the keyboard focus off the entry, so that keys pressed next are not typed into it.
    // This happens before the refusals below, so it also holds when nothing is loaded.
    gtk_window_set_focus(GTK_WINDOW(app.window.main_window), nullptr);
    if (viewer.blink_active) {
        gui_error(format_message("[%s] Error: Tarvelox cannot load new image whilst in blinking mode. Select either "
                                 "'subject' or 'template' and try again.\n",
                                 gui_timestamp()));
        return;
    }
    if (viewer.current_slot == ALIGNED_SLOT || viewer.current_slot == RESULT_SLOT) {
        gui_error(format_message("[%s] Error: cannot load new image over result image. Select either 'subject' or "
                                 "'template' and try again.\n",
                                 gui_timestamp()));
        return;
    }
    // The folder test comes after the slot test above, so the question is put only with a template
    // or subject slot on show. Nothing is imported here: gui_import_folder is handed over as the
    // action to run.
    if (filelist_directorytest(name.c_str(), import_settings_of(current_settings)) == 1) {
        gui_confirm(format_message("This will import all images in the folder %s%s (and sub-folders thereof) into "
                                   "the batch controller as %s. Are you sure?",
                                   FITS_PATH.c_str(), name.c_str(),
                                   viewer.current_slot == TEMPLATE_SLOT ? "templates" : "subjects"),
                    gui_import_folder, &app);
        return;
    }
    // A single file: it replaces the slot's image while the batch selection
    // stays where it was; the label shows that no list entry is on show.
    // The status line no longer names a batch pair.
    gui_batch_label_reset(app.window, viewer.current_slot);
    status_line_set_pair(app.window, "");
    // load_slot is given the slot number but no name, so the name has to be stored in the slot
    // before the call.
    set_slot_filename(viewer, viewer.current_slot, name);
    load_slot(app, viewer.current_slot, load_reporting::dialogs);
}

void gui_import_folder(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    const std::string name = cleaned_entry_text(app.window);
    // The slot is looked up now, not remembered from the question. With a slot other than these
    // two on show, no source is added.
    if (app.viewer.current_slot == TEMPLATE_SLOT) {
        gui_batch_add_template_source(app.window, name.c_str());
    } else if (app.viewer.current_slot == SUBJECT_SLOT) {
        gui_batch_add_subject_source(app.window, name.c_str());
    }
    batch_search_list_changed(app);
}
