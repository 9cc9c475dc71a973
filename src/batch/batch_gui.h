// The batch controller's GTK side: the two status labels.
#pragma once

// Empties the batch state and sets both labels to "Using: (--/0)".
void gui_batch_init();

// Sets the label of slot 0 (templates) or 1 (subjects) to "Using: (--/%d)"
// with that list's count; any other slot does nothing.
void gui_batch_label_reset(int slot);
