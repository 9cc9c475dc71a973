// The program's entry: banner, toolkit, the app and its window,
// configuration, event loop.
#include <gtk/gtk.h>

#include <clocale>

#include "core/log.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"

int main(int argc, char** argv) {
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
