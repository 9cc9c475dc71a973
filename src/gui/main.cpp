// The program's entry: banner, toolkit, the app and its window,
// configuration, event loop.
#include <gtk/gtk.h>

#include <clocale>

#include "core/log.h"
#include "core/program_answers.h"
#include "gui/dialogs.h"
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
    gui_log(format_message("%s", banner_text()));
    gtk_init(&argc, &argv);
    // The toolkit takes the user's locale for everything; numbers stay in
    // the C form (a point, no grouping), so that suspects.csv, FITS HISTORY
    // lines and the status line's figures read the same in every locale and
    // as the command-line tools write them.
    std::setlocale(LC_NUMERIC, "C");
    install_error_dialog();
    tarvelox_app app;
    start_up(app);
    gtk_main();
    return 0;
}
