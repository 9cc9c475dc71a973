#include "gui/batch_summary_gui.h"

#include <cstdio>
#include <string>

#include "batch/batch_summary.h"
#include "gui/file_selection_gui.h"
#include "core/log.h"
#include "platform/replacing_file.h"

void gui_batch_summary(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    if (app.viewer.viewer_busy == 1) return;
    open_file_selection(app, "File selection", "", gui_batch_summary_do);
}

void gui_batch_summary_do(GtkWidget*, gpointer dialog) {
    const std::string name = file_selection_name(dialog);
    // Written beside the target and renamed over it once whole: a failed
    // summary never costs the file it was to replace.
    replacing_file output;
    FILE* file = output.open(name) ? output.stream() : nullptr;
    if (file == nullptr && name.empty()) {
        // The dialog names no file when the folder typed does not exist.
        gui_error(format_message("ERROR: gui_batch_summary_do could not open summary output file.\n  (no file or "
                                 "folder of that name)\n"));
    } else if (file == nullptr) {
        gui_error(format_message("ERROR: gui_batch_summary_do could not open summary output file.\n  (file %s: %s)\n",
                                 name.c_str(), output.error().c_str()));
    } else {
        batch_summary_write(file);
        // A full disk or a failing device must not pass for a written summary.
        if (std::ferror(file) != 0 || !output.commit()) {
            gui_error(format_message("ERROR: gui_batch_summary_do could not write summary output file.\n  (file %s: %s)\n",
                                     name.c_str(), output.error().empty() ? "a write failed" : output.error().c_str()));
            output.discard();
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}
