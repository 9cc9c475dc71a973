// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering the four image slots into their pictures: each slot's picture
// holds the part of the frame that the view shows, at the view's zoom.
#pragma once

#include <gtk/gtk.h>

#include "viewer/display_state.h"
#include "viewer/viewer_state.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// Renders slot n's picture anew for the view on screen; when the largest
// loaded size has changed, fits the view to the new frame and renders all
// four. Does not put the slot on show.
void gui_imagedisplay(tarvelox_app& app, int n);

// The stretch slot n is drawn with: the display's, except that a difference
// in the Result slot is drawn about its zero.
int shown_transform_type(const tarvelox_app& app, int n);

// Puts slot n on show in the image area.
void present_slot(tarvelox_app& app, int n);

// The slot last put on show.
int slot_on_show(const display_state& display);

// A new image area: it shows the current slot, and every slot's picture is
// rendered again before it is next drawn.
void display_pictures_outdated(tarvelox_app& app);

// "expose-event" handler of the image area (data: the app): draws the slot on show, first
// rendering it again when the view has moved since its last render.
gboolean image_expose(GtkWidget* widget, GdkEventExpose* event, gpointer data);

// "drag_motion" handler of image_view (data: the app): over the image the readout shows its
// drag-and-drop text.
gboolean image_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                           gpointer data);

// Releases the four pictures (at quit).
void display_images_release(main_window_handles& window);
