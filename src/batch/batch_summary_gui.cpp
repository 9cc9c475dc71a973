/*
 * Lets the user choose a file and writes the batch summary to it. The first callback opens the
 * selection dialog and hands it the second, which writes the file, reports failures and closes the
 * dialog.
 */
#include "batch/batch_summary_gui.h"

#include <cstdio>
#include <string>

#include "batch/batch_summary.h"
#include "batch/file_selection_gui.h"
#include "shell/log.h"
#include "viewer/slots.h"

void gui_batch_summary(GtkWidget*, gpointer) {
    if (viewer_busy == 1) return;
    open_file_selection("File selection", "", gui_batch_summary_do);
}

void gui_batch_summary_do(GtkWidget*, gpointer dialog) {
    const std::string name = file_selection_name(dialog);
    FILE* file = std::fopen(name.c_str(), "w");
    if (file == nullptr) {
        gui_error(format_message("ERROR: gui_batch_summary_do could not open summary output file.\n"));
    } else {
        batch_summary_write(file);
        // A full disk or a failing device must not pass for a written summary.
        const bool write_failed = std::ferror(file) != 0;
        // fclose stands first in the condition so that the file is closed even after a failed
        // write; it also flushes buffered text, so its own result counts.
        if (std::fclose(file) != 0 || write_failed) {
            gui_error(format_message("ERROR: gui_batch_summary_do could not write summary output file.\n"));
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}
