// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the image on screen as JPEG or FITS, and the AutoSearch buttons.
#pragma once

#include <gtk/gtk.h>

// The app is the handlers' user data.

// "Save to JPEG": the slot on screen as a Log-stretched grey JPEG at its
// brightness factor, into JPEG_PATH under the name in save_entry.
gboolean save_jpeg_clicked(GtkWidget* button, gpointer data);

// "Save as shown": the slot on screen as a grey JPEG drawn as it is shown
// (the stretch on screen, the slot's factor, the matched template in the
// aligned slot, the difference about mid grey), into JPEG_PATH likewise.
gboolean save_jpeg_as_shown_clicked(GtkWidget* button, gpointer data);

// "Save to FITS": the raw pixels of the slot on screen as a 16-bit FITS file.
gboolean save_fits_clicked(GtkWidget* button, gpointer data);

// "Batch" under AutoSearch: the whole batch searched (batch_search.h).
gboolean autosearch_clicked(GtkWidget* button, gpointer data);
