// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: the folder of the configuration, banner, toolkit, the
// app and its window, configuration, event loop.
#include <gtk/gtk.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "core/config_location.h"
#include "core/log.h"
#include "core/program_answers.h"
#include "gui/dialogs.h"
#include "gui/first_configuration_gui.h"
#include "gui/main_window.h"

namespace {

const char* const USAGE =
    "Usage: tarvelox [OPTION]...\n"
    "Blinks a new image of a galaxy field (the subject) against an older one (the\n"
    "template), aligned to it, so that a new star such as a supernova stands out.\n"
    "\n"
    "Tarvelox reads its settings from tarvelox.config in the working folder. When\n"
    "the working folder has none, it reads $XDG_CONFIG_HOME/tarvelox/tarvelox.config\n"
    "(~/.config/tarvelox/ when XDG_CONFIG_HOME is unset), and when there is none\n"
    "there either, it offers to write one there for a folder of images you choose.\n"
    "Messages go to the console and to tarvelox.log beside the configuration used.\n"
    "The toolkit's options, such as --display=DISPLAY, are accepted as well.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the window is closed, 1 when there is no display to open\n"
    "it on.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts: no display is needed for them.
    const int answered = answer_help_or_version(argc, argv, "tarvelox", USAGE);
    if (answered >= 0) return answered;
    // Started where there is no tarvelox.config (from the desktop's menu, say),
    // Tarvelox works in the user's configuration folder: configure reads the
    // file there at every alignment, and the log goes beside it. Without a
    // configuration there either, it offers to write one there.
    const configuration_location location = locate_configuration(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    bool offer = false;
    if (location.place != configuration_place::working_folder && !location.user_folder.empty()) {
        std::string error;
        const bool there = location.place == configuration_place::user_folder ||
                           ensure_user_configuration_folder(location.user_folder, error);
        if (there && chdir(location.user_folder.c_str()) == 0) {
            offer = location.place == configuration_place::none;
        }
    }
    gui_log(format_message("%s", banner_text()));
    if (location.place == configuration_place::user_folder) {
        gui_log(format_message("Configuration: %starvelox.config\n", location.user_folder.c_str()));
    }
    gtk_init(&argc, &argv);
    // The toolkit takes the user's locale for everything; numbers stay in
    // the C form (a point, no grouping), so that suspects.csv, FITS HISTORY
    // lines and the status line's figures read the same in every locale and
    // as the command-line tools write them.
    std::setlocale(LC_NUMERIC, "C");
    install_error_dialog();
    if (offer) offer_first_configuration(location.user_folder);
    tarvelox_app app;
    start_up(app);
    gtk_main();
    return 0;
}
