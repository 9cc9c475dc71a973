// SPDX-License-Identifier: GPL-3.0-or-later
// The application: the main window's handles, the viewer and the display,
// made once (by main, or by a test) and handed to every GTK+ handler of the
// window as its user data. It lives on the GUI thread only.
#pragma once

#include <glib.h>

#include "gui/window_handles.h"
#include "viewer/display_state.h"
#include "viewer/viewer_state.h"

struct tarvelox_app {
    main_window_handles window;
    viewer_state viewer;
    display_state display;
};

// The app behind a handler's user data.
inline tarvelox_app& app_of(gpointer data) { return *static_cast<tarvelox_app*>(data); }
