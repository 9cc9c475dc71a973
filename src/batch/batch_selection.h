// SPDX-License-Identifier: GPL-3.0-or-later
// The batch selection: one current subject and the current template that
// pairs with it (by name, else by sky position: template_pairing.h), and the
// commands that move them. Display is left to the GUI side.
#pragma once

#include <string>

#include "image/import.h"

// The current template's or subject's file name, or the current subject's
// identifier: texts owned by the list. Null when nothing is selected (and a
// warning when the selection is broken: a number without an entry).
const char* batch_filename_template();
const char* batch_filename_subject();
const char* batch_identifier_subject();

// The next (previous) subject in the circle, the first when none is
// selected, and its first template. An empty subject list
// deselects both lists.
void batch_next_subject();
void batch_prev_subject();

// The file names that batch_next_subject would select, without selecting
// them: the next subject and its first template. Empty names where
// there is none.
struct batch_pair_names {
    std::string template_name;
    std::string subject_name;
};
batch_pair_names batch_peek_next_subject();

// The next template after the current one (from the first when none is
// current) that pairs with the current subject, wrapping round; none when no
// subject is selected or none pairs.
void batch_next_match();

// The n-th subject and its first template. Outside 1 to count the
// subject is deselected and the template selection is kept.
void batch_goto_subject(int n);

// The subject number that a "Goto number..." text names: parse_number's
// value cut toward zero, held within the int range (0 for no number).
int batch_goto_number(const char* text);

// The first subject with identifier and its first template; when no
// subject carries it, the first template with identifier alone. Null
// deselects both.
void batch_select_identifier(const char* identifier);

// Why the current subject has no template, as a clause for the status line
// (template_missing_reason); empty when a template is current or no subject is.
std::string batch_missing_template_reason();

// Rebuilds both lists from their sources (names relative to
// reading.fits_path), then selects by the identifier of the subject that was
// current (the empty identifier when none was).
void batch_refresh(const import_settings& reading);
