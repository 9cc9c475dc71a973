// SPDX-License-Identifier: GPL-3.0-or-later
// Suspects the observer marks on the subject on show: Ctrl + click or the
// key C at the pointer marks one (or removes the mark there), each mark is
// a circle on every slot while its subject is loaded, and the marks are kept
// in suspects.csv in JPEG_PATH so that they show again in a later session.
#pragma once

#include <gtk/gtk.h>

#include "viewer/viewer_state.h"
#include "viewer/view_geometry.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// Radius of a mark's circle on screen at this zoom: at least a few image
// pixels about the suspect, and never smaller than a fingertip's target.
double suspect_circle_radius(double zoom);

// Reads the marks kept in JPEG_PATH's suspects.csv into the viewer (none
// when there is no file); a file that cannot be read is said in the log and
// holds no marks here.
void suspects_reload(tarvelox_app& app);

// Marks the pixel (image_x, image_y) of slot n's image as a suspect, or
// removes the subject's mark under it (within the circle's radius at the
// view's zoom), and writes suspects.csv anew; the status line says what was
// done. Marks are kept in the subject's pixels: the aligned template and the
// result share them, and a point on the template is carried over by the
// alignment's orientation. Without a subject, outside it, on a template not
// yet aligned, while the marks are hidden, or when the file cannot be
// written, nothing is marked and the status line (and a dialog for a failed
// write) says why.
void suspect_toggle(tarvelox_app& app, int n, int image_x, int image_y, double zoom);

// Hides the marks on every slot, or shows them again (the key H); the status
// line says "Marks hidden" or "Marks shown".
void suspects_toggle_hidden(tarvelox_app& app);

// Draws the circles of the marks of the subject on show as they lie on slot
// n for this view, in green, onto a drawing whose origin is the image area's
// bin window (the picture at its margins): on the template only once the
// pair is aligned; none while the marks are hidden (on screen and in a
// picture saved as shown). The caller clips the drawing to what it repaints.
void suspects_paint(const tarvelox_app& app, int n, cairo_t* drawing, const view_geometry& view);
