// SPDX-License-Identifier: GPL-3.0-or-later
// Files and folders dropped on the image: the name goes into the file entry
// and is opened as if typed there.
#pragma once

#include <gtk/gtk.h>

// Handler of "drag_data_received" on the image, for the targets "STRING",
// "text/plain" and "text/uri-list" alike. Takes the first dropped name, which
// must lie under FITS_PATH, puts its part after FITS_PATH into the entry and
// runs gui_open_file. Nothing while the viewer is busy. user_data: the app.
void gui_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                            guint info, guint time, gpointer user_data);
