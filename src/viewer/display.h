// Rendering the four image slots into their pictures: each slot's picture
// holds the part of the frame that the view shows, at the view's zoom.
#pragma once

#include <gtk/gtk.h>

// Size of the frame: the largest width and height of the loaded slots.
extern int display_width;
extern int display_height;

// Stretch used for every slot on screen (a display transform type code).
extern int display_transform_type;

// Renders slot n's picture anew for the view on screen; when the largest
// loaded size has changed, fits the view to the new frame and renders all
// four. Does not put the slot on show.
void gui_imagedisplay(int n);

// Puts slot n on show in the image area.
void present_slot(int n);

// The slot last put on show.
int slot_on_show();

// A new image area: it shows current_slot, and every slot's picture is
// rendered again before it is next drawn.
void display_pictures_outdated();

// "expose-event" handler of the image area: draws the slot on show, first
// rendering it again when the view has moved since its last render.
gboolean image_expose(GtkWidget* widget, GdkEventExpose* event, gpointer data);

// "drag_motion" handler of image_view: over the image the readout shows its
// drag-and-drop text.
gboolean image_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                           gpointer data);

// Releases the four pictures (at quit).
void display_images_release();
