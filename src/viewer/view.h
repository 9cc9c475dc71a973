// SPDX-License-Identifier: GPL-3.0-or-later
// The view of the frame in the image area: its zoom and scroll position,
// shared by all four slots so that switching and blinking keep the place;
// fitting, zooming and panning; and the pixel readout under the pointer.
#pragma once

#include <gtk/gtk.h>

#include "viewer/viewer_state.h"
#include "viewer/view_geometry.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// Makes area (a GtkLayout inside image_scroller) the image area: draws the
// slot on show, zooms with Ctrl and the wheel, pans by dragging with the
// left button, shows the pixel under the pointer, and refits a fitted view
// when the area changes size. The view starts fitted. Its handlers get the
// app as their user data.
void view_attach(tarvelox_app& app, GtkWidget* area);

// The view on screen now, of the frame of the app's display.
view_geometry view_now(const tarvelox_app& app);

// Shows the whole frame (never enlarged beyond 1:1).
void view_fit(tarvelox_app& app);

// One zoom step in or out, about the middle of the image area.
void view_zoom_in(tarvelox_app& app);
void view_zoom_out(tarvelox_app& app);

// Zooms to the step in (steps > 0) or out about the area pixel (x, y): the
// image point under it stays put. The Ctrl+wheel handler.
void view_zoom_about(tarvelox_app& app, int steps, int area_x, int area_y);

// Moves the view by dx, dy screen pixels: positive dx shows more of the
// right of the frame, positive dy more of its bottom.
void view_pan(tarvelox_app& app, int dx_screen, int dy_screen);

// Centres the view on the image point (x, y) (pixel centres at whole
// numbers) at this zoom, as near as the frame's edges allow.
void view_centre_on(tarvelox_app& app, double x, double y, double zoom);

// Marks a suspect at the pointer, or removes the mark there (the key C); the
// status line asks for the pointer when it is not over the image area.
void view_mark_at_pointer(tarvelox_app& app);

// The pixel readout for the slot now on show under a pointer that has not
// moved (a slot button, a key or a blink step changed the slot).
void view_refresh_readout(tarvelox_app& app);
