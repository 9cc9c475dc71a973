// SPDX-License-Identifier: GPL-3.0-or-later
// The listed candidates of the subject on show, drawn over every slot: an
// orange circle with the candidate's rank beside it (the one on show with a
// thicker line), outside the suspects' green circle so that an accepted
// candidate shows both. None while the marks are hidden.
#pragma once

#include <gtk/gtk.h>

#include "viewer/view_geometry.h"

// The application (gui/app.h): the window, the viewer and the display,
// which the handlers get as their user data.
struct tarvelox_app;

// The colour of the candidates' circles and ranks.
constexpr double CANDIDATE_RED = 1.0, CANDIDATE_GREEN = 0.55, CANDIDATE_BLUE = 0.0;

// Draws them as they lie on slot n for this view (on the template once the
// pair is aligned), onto a drawing whose origin is the image area's bin
// window; the caller clips the drawing.
void candidates_paint(const tarvelox_app& app, int n, cairo_t* drawing, const view_geometry& view);
