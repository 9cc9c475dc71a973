// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture for tests of the real main window: a temporary working folder
// with its tarvelox.config, the window started on the fixture's app as the
// program starts it, and everything closed again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/app.h"
#include "gui/main_window.h"
#include "support/temp_folder.h"
#include "viewer/slots.h"
#include "window_search.h"

class real_window_test : public testing::Test {
protected:
    void TearDown() override {
        gui_quit(nullptr, nullptr, &app);
        destroy_all_toplevels();
        here.reset();
        config_reset();
    }

    // Writes tarvelox.config with these paths, works in the folder and
    // starts the window.
    void start_window(const std::string& fits_path, const std::string& jpeg_path) {
        ASSERT_TRUE(display_opened()) << "no X display";
        config_reset();
        write_text_file(folder.path() / "tarvelox.config", canonical_config_text(fits_path, jpeg_path));
        here = std::make_unique<working_folder>(folder.path());
        start_up(app);
    }

    // Clicks the button of the main window with this label (the which-th of
    // those that carry it), and lets the background work it started finish
    // and show its result, as a user who waits a moment would see it.
    void click(const std::string& text, std::size_t which = 0) {
        press(text, which);
        viewer_settle(app);
    }

    // Clicks it and returns at once, whatever runs in the background.
    void press(const std::string& text, std::size_t which = 0) {
        std::vector<GtkWidget*> found;
        collect_buttons(app.window.main_window, text, found);
        ASSERT_GT(found.size(), which) << text;
        gtk_button_clicked(GTK_BUTTON(found[which]));
    }

    tarvelox_app app;  // the app the window was started on; a fresh one for each test
    temp_folder folder;
    std::unique_ptr<working_folder> here;
};
