// SPDX-License-Identifier: GPL-3.0-or-later
// What the image area shows: the frame's size, the stretch, the view of the
// frame (zoom, fit, a drag under way) and what each slot's picture was last
// rendered for.
#pragma once

#include <gtk/gtk.h>

#include "gui/window_handles.h"
#include "image/display_transform.h"
#include "viewer/view_geometry.h"

// The image area's view: the zoom and whether it follows the area as a fit.
// The scroll position lives in the area's adjustments, which the scroll bars
// and the plain wheel move too.
struct view_state {
    GtkWidget* area = nullptr;
    double zoom = 1.0;
    bool fitted = true;
    bool dragging = false;
    double drag_root_x = 0.0;  // where the left button went down
    double drag_root_y = 0.0;
    int drag_left = 0;  // the scroll position then
    int drag_top = 0;
};

// The view each slot's picture was last rendered for, and the slot on show.
struct slot_pictures {
    view_geometry rendered_for[SLOT_COUNT];
    bool current[SLOT_COUNT] = {};
    int shown = 0;
};

struct display_state {
    // Size of the frame: the largest width and height of the loaded slots.
    int width = 0;
    int height = 0;
    int transform_type = TRANSFORM_LINEAR;  // the stretch of every slot on screen (a display transform type code)
    view_state view;
    slot_pictures pictures;
    bool marks_hidden = false;  // what the observer marks over the images is not drawn (the key H)
};
