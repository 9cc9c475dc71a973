// The viewer's four image slots and the blink timer's state.
#pragma once

#include <gtk/gtk.h>

// Brightness factor of each slot: template, subject, aligned template, result.
extern double slot_brightness_factor[4];

// Blink mode: while it is on, the one-second timer alternates subject and
// aligned template.
extern bool blink_active;

// The handler of the one-second timer; does nothing while blink mode is off.
// Always returns true so that the timer keeps firing.
gboolean blink_tick(gpointer data);
