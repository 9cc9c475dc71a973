// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/batch_summary_gui.h"

#include <cstdio>
#include <string>

#include "batch/batch_summary.h"
#include "gui/dialogs.h"
#include "gui/file_selection_gui.h"
#include "core/log.h"
#include "platform/regular_file.h"
#include "platform/replacing_file.h"
#include "viewer/window_output_guard.h"

namespace {

// Writes the summary to the name chosen in the file dialog and closes it.
void write_summary(GtkWidget*, gpointer dialog) {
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

// Cancel in the question whether to replace a file: it stays, and the file
// dialog closes.
void keep_summary_target(GtkWidget*, gpointer dialog) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

}  // namespace

void gui_batch_summary(GtkWidget*, gpointer data) {
    tarvelox_app& app = app_of(data);
    if (app.viewer.viewer_busy == 1) return;
    open_file_selection(app, "File selection", "", gui_batch_summary_do);
}

void gui_batch_summary_do(GtkWidget*, gpointer dialog) {
    const std::string name = file_selection_name(dialog);
    // An observation is never replaced, nor a file a link leads to outside
    // the folder chosen; any other file that exists only after a question.
    const output_verdict verdict = output_check(name, window_output_guard(app_of_dialog(dialog).viewer, ""));
    if (verdict.risk == output_risk::observation || verdict.risk == output_risk::outside_link) {
        gui_error(format_message("ERROR: gui_batch_summary_do could not open summary output file.\n  (file %s: %s)\n",
                                 name.c_str(), verdict.reason.c_str()));
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return;
    }
    // Only a file that could be replaced is asked about; anything else goes
    // to the writer, which refuses it with the reason.
    if (!name.empty() && is_regular_file(name) && replace_target_problem(name).empty()) {
        gtk_widget_hide(GTK_WIDGET(dialog));
        const std::string question =
            verdict.risk == output_risk::image
                ? format_message("The file %s exists and %s. Replace it?", name.c_str(), verdict.reason.c_str())
                : format_message("The file %s exists. Replace it?", name.c_str());
        gui_confirm(question.c_str(), write_summary, dialog, keep_summary_target);
        return;
    }
    write_summary(nullptr, dialog);
}
