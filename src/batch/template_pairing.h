// SPDX-License-Identifier: GPL-3.0-or-later
// The rule that pairs a subject with a template of its field, shared by the
// window's batch selection and the night tool.
//
// A template of the subject's object name pairs first, in list order, as it
// always did. When the subject's name is a placeholder (or empty), or no
// template carries it, the templates that look within
// SKY_PAIRING_RADIUS_ARCMIN of the subject on the sky pair instead, nearest
// first. A file never pairs with itself, however it is named in the two lists.
#pragma once

#include <string>

#include "batch/filelist.h"

// How far apart two images may look on the sky and still show one field: the
// pointing of one telescope on different nights differs by well under this,
// and galaxy images span tens of arcminutes, while two fields of a search
// programme lie farther apart.
constexpr double SKY_PAIRING_RADIUS_ARCMIN = 5.0;

// True when both entries are one file on disk (one device and inode when
// they entered their lists), whatever names led to it. False when either was
// not looked at.
bool same_file(const filelist_entry& a, const filelist_entry& b);

// A template chosen for a subject, and when there is none, what stood in
// the way.
struct template_pairing {
    filelist_entry* match = nullptr;       // null when no template pairs
    bool by_sky = false;                   // paired by sky position rather than by name
    bool name_usable = false;              // the subject's identifier is not a placeholder
    bool name_only_itself = false;         // the one template of the name is the subject's own file
    bool sky_only_itself = false;          // the one template near its sky position is the subject's own file
    bool templates_have_position = false;  // a template other than the subject has a sky position
};

// The template of templates to show with subject. With after null, the first
// one: the first template of the subject's name in list order, else the
// nearest on the sky. With after a template of the list, the one that follows
// it among the same candidates (the next of the name in circle order, or the
// next farther on the sky), wrapping round to the first.
template_pairing pair_template(const filelist_entry& subject, const batch_list& templates,
                               const filelist_entry* after = nullptr);

// Why subject has no template in templates, as a clause for the window's
// status line ("its OBJECT 'Unknown' is a placeholder and it has no sky
// position to pair by"); empty when a template pairs.
std::string template_missing_reason(const filelist_entry& subject, const batch_list& templates);
