#include "batch/batch_gui.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "shell/main_window.h"

namespace {

// The labels' texts, in the 32-character buffers they are shown from.
char template_batch_text[32];
char subject_batch_text[32];

// The lists are empty until files are added.
int template_count() { return 0; }
int subject_count() { return 0; }

}  // namespace

void gui_batch_label_reset(int slot) {
    if (slot == 0) {
        std::snprintf(template_batch_text, sizeof template_batch_text, "Using: (--/%d)", template_count());
        gtk_label_set_text(GTK_LABEL(window_handles.template_batch_label), template_batch_text);
    } else if (slot == 1) {
        std::snprintf(subject_batch_text, sizeof subject_batch_text, "Using: (--/%d)", subject_count());
        gtk_label_set_text(GTK_LABEL(window_handles.subject_batch_label), subject_batch_text);
    }
}

void gui_batch_init() {
    gui_batch_label_reset(0);
    gui_batch_label_reset(1);
}
