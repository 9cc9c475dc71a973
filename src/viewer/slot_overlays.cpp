// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/slot_overlays.h"

#include "gui/app.h"
#include "viewer/candidate_overlays.h"
#include "viewer/suspect_marks.h"

// Paints the suspect marks first and the candidates over them; the drawable variant clips to its
// area and then runs the same painting, so both keep one stacking order.
void overlays_paint(const tarvelox_app& app, int n, cairo_t* drawing, const view_geometry& view) {
    suspects_paint(app, n, drawing, view);
    candidates_paint(app, n, drawing, view);
}

void overlays_draw(const tarvelox_app& app, int n, GdkDrawable* drawable, const view_geometry& view,
                   const GdkRectangle& area) {
    cairo_t* drawing = gdk_cairo_create(drawable);
    gdk_cairo_rectangle(drawing, &area);
    cairo_clip(drawing);
    overlays_paint(app, n, drawing, view);
    cairo_destroy(drawing);
}
