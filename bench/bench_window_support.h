// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks of the real window share: a clock, the quiet
// configuration they start it with, and a click on one of its buttons.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/app.h"

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
    FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) std::exit(1);
    std::fputs(text.c_str(), out);
    std::fclose(out);
}

// The canonical configuration without the verbose lines: the console's
// output is not what is timed.
inline std::string quiet_config(const std::string& fits_path, const std::string& jpeg_path) {
    std::string text = canonical_config_text(fits_path, jpeg_path);
    for (const char* name : {"MAIN_VERBOSE", "TARVELOX_FITS_VERBOSE", "LIKELIHOOD_VERBOSE", "SNEFIND_VERBOSE"}) {
        const std::string on = std::string("(var ") + name + ")\nTRUE";
        const std::size_t at = text.find(on);
        if (at != std::string::npos) text.replace(at, on.size(), std::string("(var ") + name + ")\nFALSE");
    }
    return text;
}

// Clicks the first button of the main window labelled label; a bench
// without it ends.
inline void click(const tarvelox_app& app, const char* label) {
    std::vector<GtkWidget*> found;
    std::function<void(GtkWidget*)> search = [&](GtkWidget* widget) {
        if (GTK_IS_BUTTON(widget)) {
            const char* text = gtk_button_get_label(GTK_BUTTON(widget));
            if (text != nullptr && std::strcmp(text, label) == 0) found.push_back(widget);
        }
        if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* c = children; c != nullptr; c = c->next) search(GTK_WIDGET(c->data));
            g_list_free(children);
        }
    };
    search(app.window.main_window);
    if (found.empty()) {
        std::fprintf(stderr, "no button %s\n", label);
        std::exit(1);
    }
    gtk_button_clicked(GTK_BUTTON(found[0]));
}
