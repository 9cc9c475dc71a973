// SPDX-License-Identifier: GPL-3.0-or-later
// The first start without a configuration: the question, the two folder
// dialogs and the file written, answered as a user would answer them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/first_configuration_gui.h"
#include "support/temp_folder.h"
#include "window_search.h"

namespace {

// One answer a dialog: the message dialog's response, or for a folder
// dialog the folder to choose (empty: cancel).
struct reply {
    gint response;
    std::string folder;
};

// Answers the dialogs that come up, in order, and notes their titles.
struct responder {
    std::vector<reply> replies;
    std::size_t next = 0;
    std::vector<std::string> titles;
    // A folder dialog told to show a folder: the toolkit changes folders in
    // the background (a change to the start folder may still land after
    // ours), so it is told again until it shows that one, and then answered.
    GtkWidget* pending = nullptr;
    std::string pending_folder;
};

bool shows_folder(GtkWidget* dialog, const std::string& folder) {
    gchar* shown = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    const bool same = shown != nullptr && std::filesystem::equivalent(shown, folder);
    g_free(shown);
    return same;
}

GtkWidget* shown_dialog() {
    GtkWidget* found = nullptr;
    for (GtkWindow* window : visible_toplevels_except(nullptr))
        if (GTK_IS_DIALOG(window)) found = GTK_WIDGET(window);
    return found;
}

gboolean answer_dialogs(gpointer data) {
    auto& r = *static_cast<responder*>(data);
    GtkWidget* dialog = shown_dialog();
    if (dialog == nullptr) return TRUE;
    if (dialog == r.pending) {
        if (shows_folder(dialog, r.pending_folder)) {
            r.pending = nullptr;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        } else {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), r.pending_folder.c_str());
        }
        return TRUE;
    }
    if (r.next >= r.replies.size()) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);  // a dialog too many
        r.titles.push_back(std::string("unexpected: ") + gtk_window_get_title(GTK_WINDOW(dialog)));
        return TRUE;
    }
    const reply& answer = r.replies[r.next++];
    const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
    r.titles.push_back(title != nullptr ? title : "");
    if (GTK_IS_FILE_CHOOSER(dialog) && answer.response == GTK_RESPONSE_ACCEPT) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), answer.folder.c_str());
        r.pending = dialog;
        r.pending_folder = answer.folder;
    } else {
        gtk_dialog_response(GTK_DIALOG(dialog), answer.response);
    }
    return TRUE;
}

struct offer_case {
    const char* name;
    std::vector<reply> replies;  // folders as names below the test's folder
    bool written;
};

const std::string QUESTION = "Tarvelox";
const std::string IMAGES = "Tarvelox: the folder of your images";
const std::string OUTPUT = "Tarvelox: the folder for saved images";

const offer_case CASES[] = {
    {"written_for_the_folders_chosen",
     {{GTK_RESPONSE_YES, ""}, {GTK_RESPONSE_ACCEPT, "images"}, {GTK_RESPONSE_ACCEPT, "output"}},
     true},
    {"no_writes_nothing", {{GTK_RESPONSE_NO, ""}}, false},
    {"closing_the_question_writes_nothing", {{GTK_RESPONSE_DELETE_EVENT, ""}}, false},
    {"no_images_folder_writes_nothing", {{GTK_RESPONSE_YES, ""}, {GTK_RESPONSE_CANCEL, ""}}, false},
    {"no_output_folder_writes_nothing",
     {{GTK_RESPONSE_YES, ""}, {GTK_RESPONSE_ACCEPT, "images"}, {GTK_RESPONSE_CANCEL, ""}},
     false},
};

class first_configuration : public testing::TestWithParam<offer_case> {};

TEST_P(first_configuration, asks_then_chooses_the_two_folders) {
    ASSERT_TRUE(display_opened()) << "no X display";
    const offer_case& c = GetParam();
    temp_folder folder;
    std::filesystem::create_directory(folder.path() / "images");
    std::filesystem::create_directory(folder.path() / "output");
    responder r;
    for (const reply& answer : c.replies)
        r.replies.push_back({answer.response, answer.folder.empty() ? "" : folder.slash() + answer.folder});
    error_recorder errors;
    const guint timer = g_timeout_add(50, answer_dialogs, &r);
    const std::string config_folder = folder.slash() + "config/tarvelox/";
    const bool written = offer_first_configuration(config_folder);
    g_source_remove(timer);

    EXPECT_EQ(written, c.written);
    const std::vector<std::string> all_titles = {QUESTION, IMAGES, OUTPUT};
    EXPECT_EQ(r.titles, std::vector<std::string>(all_titles.begin(), all_titles.begin() + c.replies.size()));
    EXPECT_TRUE(errors.messages().empty());
    const std::filesystem::path file = std::filesystem::path(config_folder) / "tarvelox.config";
    if (c.written) {
        EXPECT_EQ(read_text_file(file), canonical_config_text(folder.slash() + "images/", folder.slash() + "output/"));
    } else {
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

INSTANTIATE_TEST_SUITE_P(gui, first_configuration, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<offer_case>& info) { return info.param.name; });

TEST(first_configuration_failure, a_file_that_cannot_be_written_is_an_error) {
    ASSERT_TRUE(display_opened()) << "no X display";
    temp_folder folder;
    write_text_file(folder.path() / "config", "a file where the folder would go\n");
    responder r;
    r.replies = {{GTK_RESPONSE_YES, ""}, {GTK_RESPONSE_ACCEPT, folder.slash()}, {GTK_RESPONSE_ACCEPT, folder.slash()}};
    error_recorder errors;
    const guint timer = g_timeout_add(50, answer_dialogs, &r);
    EXPECT_FALSE(offer_first_configuration(folder.slash() + "config/tarvelox/"));
    g_source_remove(timer);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0].rfind("Error: tarvelox.config could not be written (", 0), 0u)
        << errors.messages()[0];
}

}  // namespace
