// SPDX-License-Identifier: GPL-3.0-or-later
// Handlers of the batch panel's navigation buttons ("clicked"; the user data
// is the app, the button is not used).
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "gui/app.h"

// "Clear all" under "Templates" and under "Subjects": the list and its
// sources go and the label reads "Using: (--/0)"; the slots keep their images.
void gui_batch_clear_templates(GtkWidget* button, gpointer data);
void gui_batch_clear_subjects(GtkWidget* button, gpointer data);

// "Next Match >", "Next Subject >", "< Prev Subject", "Refresh": the
// selection command, then the pair is shown.
void gui_batch_next_match(GtkWidget* button, gpointer data);
void gui_batch_next_subject(GtkWidget* button, gpointer data);
void gui_batch_prev_subject(GtkWidget* button, gpointer data);
void gui_batch_refresh(GtkWidget* button, gpointer data);

// "Search for...": the first subject and template whose identifier is the
// normalised text of search_entry.
void gui_batch_search(GtkWidget* button, gpointer data);

// "Goto number...": the subject whose number is in search_entry (cut toward
// zero; text that is no number reads as 0 and deselects the subject).
void gui_batch_goto(GtkWidget* button, gpointer data);

// The subject subject_file with the template template_file (both as the
// lists name them) is selected and shown, as "Goto number..." shows a
// subject; false, the selection as it was, when the lists hold no such pair.
bool gui_batch_show_pair(tarvelox_app& app, const std::string& template_file, const std::string& subject_file);
