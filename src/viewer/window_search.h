// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate search of the pair on show, as the window runs it: on the
// worker after the alignment (ahead of the user, or at once when asked),
// from the look-ahead when it searched the very pair, and its result put on
// show (the list, the marks on every slot, the PSF-matched difference in the
// Result) only for the slots it was made for.
#pragma once

#include <gtk/gtk.h>

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// Handler of "This image" (data: the app) and the key G: shows the
// candidates of the pair on show, searching it first (aligning it first
// when it is not aligned); from then on each pair on show shows its own.
gboolean search_this_image_clicked(GtkWidget* button, gpointer data);

// The pair on show has its aligned template and blink products: its search
// runs next, ahead of the user unless asked for (not when the look-ahead
// searched it already).
void search_after_products(tarvelox_app& app);

// The look-ahead has read and aligned the next pair: its search follows, on
// the worker, ahead of the user.
void search_prepared_pair(tarvelox_app& app);

// A file slot was loaded: a search the look-ahead made of the very slots on
// show becomes theirs (and is shown when the user asked for candidates).
void search_pair_loaded(tarvelox_app& app);

// Another pair comes on show: the candidates and the search of the last go.
void candidates_drop(tarvelox_app& app);
