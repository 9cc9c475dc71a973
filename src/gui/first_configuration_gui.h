// SPDX-License-Identifier: GPL-3.0-or-later
// The first start without a configuration: before the window is up, Tarvelox
// offers to write a tarvelox.config into the user's configuration folder for
// a folder of images the user chooses.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Asks whether to write a tarvelox.config into folder; on yes, the folder of
// the images and then the folder for saved images are chosen in folder
// dialogs, and the canonical configuration for them is written there
// (write_user_configuration). Its dialogs run modally before the main loop.
// True when the file was written; a failure to write it is reported as an
// error, a "no" or a cancelled choice silently.
bool offer_first_configuration(const std::string& folder);

