// SPDX-License-Identifier: GPL-3.0-or-later
// What is drawn over a slot's picture: the suspect marks and, once the search
// finds any, its candidates. The screen and "Save as shown" both draw through
// here, so that a saved picture shows what the slot shows.
#pragma once

#include <gtk/gtk.h>

#include "viewer/view_geometry.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// Draws everything that lies over slot n for this view onto a drawing whose
// origin is the image area's bin window (for a saved frame at 1:1: the
// image's pixel (0, 0)).
void overlays_paint(const tarvelox_app& app, int n, cairo_t* drawing, const view_geometry& view);

// overlays_paint onto a window or pixmap, within area.
void overlays_draw(const tarvelox_app& app, int n, GdkDrawable* drawable, const view_geometry& view,
                   const GdkRectangle& area);
