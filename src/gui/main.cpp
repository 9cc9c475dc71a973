// The program's entry: banner, toolkit, the app and its window,
// configuration, event loop.
#include <gtk/gtk.h>

#include "core/log.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"

int main(int argc, char** argv) {
    gui_log(format_message("%s", banner_text()));
    gtk_init(&argc, &argv);
    install_error_dialog();
    tarvelox_app app;
    start_up(app);
    gtk_main();
    return 0;
}
