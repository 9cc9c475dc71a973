// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate panel: a list under the image of the listed candidates
// (rank, S/N, x, y, and RA and Dec when the subject has a celestial WCS), shown
// only while there is a search on show, low enough to leave the image most
// of the room. A click on a row steps to its candidate.
#pragma once

#include <gtk/gtk.h>

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// Makes the panel and packs it into column (a box) after what it holds,
// hidden.
void candidate_panel_pack(tarvelox_app& app, GtkWidget* column);

// The rows anew from the viewer's listed candidates; the panel shows while
// a search is on show.
void candidate_panel_fill(tarvelox_app& app);

// Row index is selected and scrolled into view (no step follows).
void candidate_panel_select(tarvelox_app& app, int index);
