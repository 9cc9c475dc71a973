// SPDX-License-Identifier: GPL-3.0-or-later
// What a FITS file saved from a slot says about its image: the header of the
// file the image comes from (the template's or the subject's; the subject's
// for the aligned template and the difference, which lie in its frame, so
// that its WCS holds for them), and HISTORY lines that say what the image
// is, from which files, and how it was made.
#pragma once

#include <string>

#include "image/fits_export.h"
#include "viewer/viewer_state.h"

// What slot n holds, in words: "template", "subject", "aligned template",
// "difference" (the Result slot holding one) or "result".
std::string slot_content_name(const viewer_state& viewer, int n);

struct saved_header {
    fits_header_notes notes;
    // Why the source's cards are not in the file although it is a FITS file
    // (it cannot be read now); empty otherwise.
    std::string problem;
};

// The header of a FITS save of slot n. The source is read now, from the
// folder the slot's file was loaded from; a JPEG source has no header, and
// then the HISTORY lines alone say what the image is.
saved_header saved_header_of(const viewer_state& viewer, int n);
