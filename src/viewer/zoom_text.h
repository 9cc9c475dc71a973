// SPDX-License-Identifier: GPL-3.0-or-later
// How the zoom of the image area reads in the window: "Fit (38%)" while the
// view follows the area as a fit, "Zoom 2:1" or "Zoom 1:2" at a zoom step.
#pragma once

#include <string>

// The text for a view at zoom (screen pixels per image pixel), fitted or not.
// A zoom that is not a whole ratio either way reads as a percentage.
std::string zoom_text(double zoom, bool fitted);
