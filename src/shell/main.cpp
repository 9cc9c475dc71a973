// The program's entry: banner, toolkit, window, configuration, event loop.
#include <gtk/gtk.h>

#include "shell/dialogs.h"
#include "shell/log.h"
#include "shell/main_window.h"

int main(int argc, char** argv) {
    gui_log(format_message("%s", banner_text()));
    gtk_init(&argc, &argv);
    install_error_dialog();
    start_up();
    gtk_main();
    return 0;
}
