// The viewer's four image slots (template, subject, aligned template,
// result), loading the two file slots, switching between slots, and blink.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "image/image_record.h"

constexpr int TEMPLATE_SLOT = 0;
constexpr int SUBJECT_SLOT = 1;
constexpr int ALIGNED_SLOT = 2;
constexpr int RESULT_SLOT = 3;
constexpr std::size_t SLOT_FILENAME_LIMIT = 1023;
constexpr std::size_t SLOT_OBJECT_NAME_LIMIT = 255;

extern int current_slot;                  // the slot shown in the image area
extern image_ptr slot_image[4];           // owned by the viewer; null when empty
extern double slot_brightness_factor[4];  // brightness factor of each slot
extern std::string slot_filename[2];      // template and subject file names, relative to FITS_PATH
extern std::string slot_object_name[2];   // their object names
extern int viewer_busy;                   // a display handler is running
extern int blink_active;                  // blink mode is on
extern int blink_phase;                   // 0: the aligned template is on show; 1: the subject
extern int alignment_stale;               // a file slot was loaded since the last alignment

// Sets slot_filename[slot], cut to its 1023-character limit.
void set_slot_filename(int slot, const std::string& name);

// Loads the file named in slot_filename[n] (n is 0 or 1) into slot n.
void load_slot(int n);

// Handlers of "(T)emplate", "(S)ubject", "(A)ligned T." and "(R)esult".
gboolean show_template(GtkWidget* button, gpointer data);
gboolean show_subject(GtkWidget* button, gpointer data);
gboolean show_aligned_template(GtkWidget* button, gpointer data);
gboolean show_result(GtkWidget* button, gpointer data);

// Handler of "(B)link T/S": blink on, and the first blink step at once.
gboolean blink_start(GtkWidget* button, gpointer data);

// The one-second timer: swaps subject and aligned template while blinking
// (and not while the viewer is busy making the aligned template). Always
// returns true so that the timer keeps firing.
gboolean blink_tick(gpointer data);

// Reads and aligns the given pair in the background, ahead of the user, so
// that when it is loaded next (as the next subject and its template) the
// images and the aligned template are ready at once. A pair prepared
// earlier and not yet loaded is forgotten; a result is dropped when another
// look-ahead was asked for meanwhile, and not used when the file, the
// settings or the slots' images have changed since. Null names prepare
// nothing.
void viewer_look_ahead(const char* template_name, const char* subject_name);

// The subject of the pair that the look-ahead holds ready; empty when none.
std::string viewer_prepared_subject();

// Waits for the viewer's background work and runs its results, as if the
// main loop had got to them (for tests and scripted walks of the window).
void viewer_settle();

// Stops the background work and releases the four slot images (at quit);
// harmless when run twice.
void slots_release();

// Puts the viewer back in its start state (for tests of a fresh window).
void viewer_reset();
