// Rendering the four image slots into their off-screen pictures.
#pragma once

#include <gtk/gtk.h>

// Size of every slot picture: the largest width and height of the loaded slots.
extern int display_width;
extern int display_height;

// Stretch used for every slot on screen (a display transform type code).
extern int display_transform_type;

// Renders slot n's picture; when the largest loaded size has changed, makes
// all four pictures again at the new size and renders all four. Does not
// touch image_view.
void gui_imagedisplay(int n);

// Points image_view at slot n's picture.
void present_slot(int n);

// "drag_motion" handler of image_view: the readout keeps its fixed text.
gboolean image_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                           gpointer data);

// Releases the four pictures (at quit).
void display_images_release();
