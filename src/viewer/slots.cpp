#include "viewer/slots.h"

double slot_brightness_factor[4] = {1.0, 1.0, 1.0, 1.0};
bool blink_active = false;

// Blink steps arrive with the blink button's handler; until it switches
// blink mode on, each tick has nothing to do.
gboolean blink_tick(gpointer) { return TRUE; }
