// SPDX-License-Identifier: GPL-3.0-or-later
// Naming files and folders in the real window: the "Add folder..." dialogs,
// the file entry with "Open", Enter and "Browse...", the folder import
// question, and drops on the image.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_state.h"
#include "core/config.h"
#include "core/log.h"
#include "gui/main_window.h"
#include "image/image_path.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"
#include "support/tiff_fixture.h"
#include "viewer/slots.h"
#include "window_fixture.h"

namespace {

// GTK hands out a pointer to the widget's own text. The helpers copy it into a string, so a result
// stays valid after the label or entry changes.
std::string label_text(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }
std::string entry_text(tarvelox_app& app) { return gtk_entry_get_text(GTK_ENTRY(app.window.open_entry)); }
void set_entry_text(tarvelox_app& app, const std::string& text) {
    gtk_entry_set_text(GTK_ENTRY(app.window.open_entry), text.c_str());
}

// The text of a user-facing message after its "[time] " stamp; the whole
// message when it carries none.
std::string without_stamp(const std::string& message) {
    // "[12:00:00] Error: x" becomes "Error: x": the search finds the first "] " and the cut starts
    // two characters after it.
    if (!message.starts_with("[")) return message;
    const std::size_t end = message.find("] ");
    return end == std::string::npos ? message : message.substr(end + 2);
}

// The one visible top-level window other than the main window with this
// title, or null.
GtkWindow* window_titled(tarvelox_app& app, const std::string& title) {
    // The loop goes on after a match so that a second window with the same title fails the test.
    // That check is not fatal, and the last match is what the caller gets. Untitled windows are
    // passed over.
    GtkWindow* found = nullptr;
    for (GtkWindow* window : visible_toplevels_except(app.window.main_window)) {
        const gchar* text = gtk_window_get_title(window);
        if (text != nullptr && title == text) {
            EXPECT_EQ(found, nullptr) << "two windows titled " << title;
            found = window;
        }
    }
    return found;
}

// Fixture for every test below: the real window runs with a temporary folder as FITS_PATH, and
// that folder holds three small images. Tests act through buttons, dialogs and emitted drops, then
// read back labels, slots, the batch lists and the recorded errors.
class file_choosing : public real_window_test {
protected:
    void SetUp() override {
        // The recorder is made before the window starts and released only after the base class has
        // taken the window down, so it outlives the window.
        errors = std::make_unique<error_recorder>();
        start_window(folder.slash(), folder.slash());
        // Tests build full names by plain joining, such as FITS_PATH + "night1", so the path must
        // be the temporary folder with its closing slash. A failure here is fatal, and the test
        // body is then not run.
        ASSERT_EQ(FITS_PATH, folder.slash());
        // The counts in the tests come from these three files: 3 for the whole tree, 2 for night1,
        // 1 for run2/sn.fit. Another image here changes them.
        write_image("night1/a.fit", "M 31");
        write_image("night1/b.fit", "M 33");
        write_image("run2/sn.fit", "NGC 1234");
    }
    void TearDown() override {
        real_window_test::TearDown();
        errors.reset();
    }

    void write_image(const std::string& name, const std::string& object) {
        // The name may carry folders, as in "my night/sn 1.fit", so the parent folders are made
        // first.
        std::filesystem::create_directories((folder.path() / name).parent_path());
        fits_fixture fixture;
        fixture.width = 24;
        fixture.height = 20;
        fixture.bitpix = 20;  // unsigned 16-bit
        // The values run through 1000 to 1299 in a scattered order, so the picture is not flat:
        // pixel 0 is 1000, pixel 1 is 1037, pixel 9 is 1000 + 333 % 300 = 1033.
        for (int i = 0; i < fixture.width * fixture.height; ++i) fixture.values.push_back(1000 + (i * 37) % 300);
        fixture.text_keys.push_back({"OBJECT", object});
        write_fits_fixture((folder.path() / name).string(), fixture);
    }

    // Clicks the index-th button of the main window with this label.
    void click(const std::string& text, std::size_t index = 0) {
        // The index separates buttons that share a label, such as the two "Add folder..." ones. A
        // failed assertion leaves only this helper, not the calling test. Pending events are not
        // run here, unlike in click_in.
        std::vector<GtkWidget*> found;
        collect_buttons(app.window.main_window, text, found);
        ASSERT_GT(found.size(), index) << text;
        gtk_button_clicked(GTK_BUTTON(found[index]));
    }

    // Clicks the button labelled text inside window.
    static void click_in(GtkWindow* window, const std::string& text) {
        // Exactly one button may match, so an ambiguous label fails instead of clicking the wrong
        // one. The click can close the window, so neither the window nor the button is touched
        // after it.
        std::vector<GtkWidget*> found;
        collect_buttons(GTK_WIDGET(window), text, found);
        ASSERT_EQ(found.size(), 1u) << text;
        gtk_button_clicked(GTK_BUTTON(found[0]));
        run_pending_events();
    }

    // Chooses name in the file selection dialog titled title and clicks OK.
    void choose(const std::string& title, const std::string& name) {
        // The dialog is looked up by title on each call, so a second choose works on a dialog that
        // stayed open after a refusal. OK may destroy it, so callers look it up again to learn
        // whether it is still there.
        GtkWindow* dialog = window_titled(app, title);
        ASSERT_NE(dialog, nullptr) << title;
        ASSERT_TRUE(GTK_IS_FILE_SELECTION(dialog));
        gtk_file_selection_set_filename(GTK_FILE_SELECTION(dialog), name.c_str());
        gtk_button_clicked(GTK_BUTTON(GTK_FILE_SELECTION(dialog)->ok_button));
        run_pending_events();
    }

    // Emits a drop of text on the image with selection data of this target.
    void drop(const char* target, const std::optional<std::string>& text) {
        GtkSelectionData data{};
        data.selection = gdk_atom_intern("XdndSelection", FALSE);
        data.target = gdk_atom_intern(target, FALSE);
        // A length of -1 is how GTK marks a selection that delivered no data. It stays so when
        // text is empty of a value; otherwise gtk_selection_data_set stores a copy of the bytes
        // and sets the real length.
        data.length = -1;
        if (text) {
            gtk_selection_data_set(&data, data.target, 8, reinterpret_cast<const guchar*>(text->data()),
                                   static_cast<gint>(text->size()));
        }
        GdkDragContext* context = gdk_drag_context_new();
        // The signal is emitted directly, so no pointer drag is needed. The info number is 2 for
        // "text/uri-list" and 1 for other targets, and the drop lands at (10, 10) with time 0.
        g_signal_emit_by_name(app.window.image_view, "drag_data_received", context, 10, 10, &data,
                              std::string(target) == "text/uri-list" ? 2u : 1u, 0u);
        // Both the context and the copied bytes belong to this helper. Without data the pointer is
        // still null, which g_free accepts.
        g_object_unref(context);
        g_free(data.data);
        run_pending_events();
    }

    std::vector<std::string> error_texts() const {
        std::vector<std::string> texts;
        // Only the time varies between runs, so with the stamps cut off tests can compare the
        // whole list. That also proves the order and that no further message came.
        for (const std::string& message : errors->messages()) texts.push_back(without_stamp(message));
        return texts;
    }

    // Every error message starts with a bracketed time stamp.
    void expect_stamped_errors() const {
        // An empty list passes, so tests call this next to an exact comparison of error_texts().
        for (const std::string& message : errors->messages()) EXPECT_TRUE(message.starts_with("[")) << message;
    }

    // The refusal shared by the "Add folder..." and "Browse..." dialogs. It quotes the name
    // exactly as chosen; a refused drop has a wording of its own.
    std::string outside_message(const std::string& name) const {
        return "Error: Filename entered using file browser (" + name +
               ") does not live in standard FITS path (" + FITS_PATH +
               ") specified in tarvelox.config. Either change tarvelox.config, or move file into this path.\n";
    }

    // A second temporary folder, for names that do not lie under FITS_PATH.
    temp_folder elsewhere;
    std::unique_ptr<error_recorder> errors;
};

// ---------------------------------------------------------------- Add folder

struct add_folder_case {
    // The position among the buttons with the same label, in the order collect_buttons finds them.
    // It has to agree with title and subjects.
    std::size_t button;  // 0: under "Templates", 1: under "Subjects"
    const char* title;
    bool subjects;
};

// Runs one test for both lists. The parameter picks the list and its label, so the body names
// neither templates nor subjects.
class add_folder : public file_choosing, public testing::WithParamInterface<add_folder_case> {
protected:
    const batch_list& list() const { return GetParam().subjects ? batch.subjects : batch.templates; }
    GtkWidget* label() const {
        return GetParam().subjects ? app.window.subject_batch_label : app.window.template_batch_label;
    }
};

TEST_P(add_folder, dialog_takes_a_folder_or_a_file_under_fits_path_and_keeps_open_for_any_other) {
    const add_folder_case& c = GetParam();
    // Preset with FITS_PATH: OK at once adds its whole tree; no image is loaded.
    click("Add folder...", c.button);
    GtkWindow* dialog = window_titled(app, c.title);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    gtk_button_clicked(GTK_BUTTON(GTK_FILE_SELECTION(dialog)->ok_button));
    run_pending_events();
    EXPECT_TRUE(errors->messages().empty()) << errors->messages().front();
    EXPECT_EQ(window_titled(app, c.title), nullptr);
    // The tree under FITS_PATH gives 2 + 1 = 3 entries. The "--" in the label says that none of
    // them is selected yet.
    EXPECT_EQ(list().count, 3);
    EXPECT_EQ(label_text(label()), "Using: (--/3)");
    EXPECT_EQ(app.viewer.slot_image[0], nullptr);
    EXPECT_EQ(app.viewer.slot_image[1], nullptr);

    // Outside FITS_PATH: reported, nothing added, the dialog stays for another choice.
    click("Add folder...", c.button);
    dialog = window_titled(app, c.title);
    // This file is never written, so the refusal has to come from the place named, not from
    // reading an image.
    const std::string outside = elsewhere.slash() + "x.fit";
    choose(c.title, outside);
    EXPECT_EQ(error_texts(), std::vector<std::string>{outside_message(outside)});
    expect_stamped_errors();
    EXPECT_EQ(list().count, 3);
    // The same pointer shows that the first dialog stayed, not that a new one with its title came
    // up.
    ASSERT_EQ(window_titled(app, c.title), dialog);

    // A folder under FITS_PATH, in the same dialog.
    errors->clear();
    choose(c.title, FITS_PATH + "night1");
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(window_titled(app, c.title), nullptr);
    // The two images of night1 are already listed through the whole tree and count again: 3 + 2 =
    // 5.
    EXPECT_EQ(list().count, 5);
    EXPECT_EQ(label_text(label()), "Using: (--/5)");

    // A single file becomes a source of its own.
    click("Add folder...", c.button);
    choose(c.title, FITS_PATH + "run2/sn.fit");
    EXPECT_EQ(list().count, 6);
    EXPECT_EQ(window_titled(app, c.title), nullptr);
    // Sources keep the order in which they were added and are named relative to FITS_PATH, so the
    // folder itself has an empty name.
    const auto& sources = c.subjects ? batch.subject_sources : batch.template_sources;
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].name, "");
    EXPECT_EQ(sources[1].name, "night1");
    EXPECT_EQ(sources[2].name, "run2/sn.fit");

    // Cancel closes the dialog and adds nothing; the dialogs work while the viewer is busy.
    app.viewer.viewer_busy = 1;
    click("Add folder...", c.button);
    dialog = window_titled(app, c.title);
    ASSERT_NE(dialog, nullptr);
    gtk_button_clicked(GTK_BUTTON(GTK_FILE_SELECTION(dialog)->cancel_button));
    run_pending_events();
    app.viewer.viewer_busy = 0;
    EXPECT_EQ(window_titled(app, c.title), nullptr);
    EXPECT_EQ(list().count, 6);
}

INSTANTIATE_TEST_SUITE_P(lists, add_folder,
                         testing::Values(add_folder_case{0, "File selection -- Add Batch of Templates", false},
                                         add_folder_case{1, "File selection -- Add Batch of Subjects", true}));

// ---------------------------------------------------------------- Open a file

struct open_case {
    const char* slot_button;
    int slot;
    bool enter;  // Enter in the entry rather than "Open"
};

class open_file : public file_choosing, public testing::WithParamInterface<open_case> {};

TEST_P(open_file, loads_the_shown_slot_and_resets_its_label_while_the_selection_stays) {
    const open_case& c = GetParam();
    // Select the first entry of each list, so that the labels read (1/2):
    // older frames of the two objects as the templates.
    write_image("older/a.fit", "M 31");
    write_image("older/b.fit", "M 33");
    // The lists are filled directly, without the dialogs, with two entries each. Both must stand
    // at entry 1 after the click, or the labels would not read "(1/2)" before the file is opened.
    batch_add_template_source("older", import_settings_of(current_settings));
    batch_add_subject_source("night1", import_settings_of(current_settings));
    click("Next Subject >");
    ASSERT_EQ(batch.subjects.current_number, 1);
    ASSERT_EQ(batch.templates.current_number, 1);
    click(c.slot_button);
    ASSERT_EQ(app.viewer.current_slot, c.slot);

    // The doubled slash checks that the name is tidied: the slot and the filename label must show
    // "run2/sn.fit".
    set_entry_text(app, "run2//sn.fit");
    // The entry takes the focus first, so that finding no focus widget later proves that opening
    // the file gave it up.
    gtk_widget_grab_focus(app.window.open_entry);
    if (c.enter) {
        g_signal_emit_by_name(app.window.open_entry, "activate");
    } else {
        click("Open");
    }
    EXPECT_TRUE(errors->messages().empty()) << errors->messages().front();
    EXPECT_EQ(app.viewer.slot_filename[c.slot], "run2/sn.fit");  // cleaned
    EXPECT_NE(app.viewer.slot_image[c.slot], nullptr);
    EXPECT_EQ(label_text(app.window.filename_label), "Filename: run2/sn.fit");
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(app.window.main_window)), nullptr);
    // Slot 0 is the template and slot 1 the subject. Only the loaded slot's label goes back to
    // "--", since the image on show no longer comes from the list, while current_number stays 1 in
    // both lists.
    GtkWidget* reset = c.slot == 0 ? app.window.template_batch_label : app.window.subject_batch_label;
    GtkWidget* kept = c.slot == 0 ? app.window.subject_batch_label : app.window.template_batch_label;
    EXPECT_EQ(label_text(reset), "Using: (--/2)");
    EXPECT_EQ(label_text(kept), "Using: (1/2)");
    EXPECT_EQ(batch.subjects.current_number, 1);
    EXPECT_EQ(batch.templates.current_number, 1);
}

// Two cases cover both slots and both ways of opening, but not each pairing of them.
INSTANTIATE_TEST_SUITE_P(slots, open_file,
                         testing::Values(open_case{"(T)emplate", 0, false}, open_case{"(S)ubject", 1, true}));

struct refusal_case {
    const char* mode_button;
    const char* message;
};

class open_refused : public file_choosing, public testing::WithParamInterface<refusal_case> {};

TEST_P(open_refused, in_blink_mode_and_over_the_aligned_template_or_result_changes_nothing) {
    // Blink needs an aligned template to run against.
    app.viewer.slot_image[ALIGNED_SLOT] = image_create(8, 8, 100);
    click(GetParam().mode_button);
    // Read after the mode button, because that click may change the slot on show. Only the refused
    // "Open" must leave it alone.
    const int slot = app.viewer.current_slot;
    set_entry_text(app, "run2/sn.fit");
    click("Open");
    EXPECT_EQ(error_texts(), std::vector<std::string>{GetParam().message});
    expect_stamped_errors();
    EXPECT_EQ(app.viewer.current_slot, slot);
    // Only the template and subject slots are checked for emptiness, as the test itself filled the
    // aligned one.
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(app.viewer.slot_filename[n], "");
        EXPECT_EQ(app.viewer.slot_image[n], nullptr);
    }
    EXPECT_EQ(entry_text(app), "run2/sn.fit");
}

INSTANTIATE_TEST_SUITE_P(
    modes, open_refused,
    testing::Values(refusal_case{"(B)link T/S",
                                 "Error: Tarvelox cannot load new image whilst in blinking mode. Select either "
                                 "'subject' or 'template' and try again.\n"},
                    refusal_case{"(A)ligned T.",
                                 "Error: cannot load new image over result image. Select either 'subject' or "
                                 "'template' and try again.\n"},
                    refusal_case{"(R)esult",
                                 "Error: cannot load new image over result image. Select either 'subject' or "
                                 "'template' and try again.\n"}));

// ------------------------------------------------------------ Import a folder

struct import_case {
    // The button picks the slot on show, and that slot decides which list the folder goes to.
    const char* slot_button;
    const char* entry;  // the folder, relative to FITS_PATH
    const char* word;
    bool by_drop;  // dropped rather than typed and opened
    bool ok;
    int templates;  // list counts afterwards
    int subjects;
};

class folder_import : public file_choosing, public testing::WithParamInterface<import_case> {};

TEST_P(folder_import, asks_first_and_imports_on_ok_without_loading_an_image) {
    const import_case& c = GetParam();
    click(c.slot_button);
    if (c.by_drop) {
        drop("text/uri-list", "file://" + FITS_PATH + c.entry + "\r\n");
    } else {
        set_entry_text(app, c.entry);
        click("Open");
    }
    GtkWindow* question = window_titled(app, "Tarvelox Comfirm");
    ASSERT_NE(question, nullptr);
    const std::string asked = "This will import all images in the folder " + FITS_PATH + c.entry +
                              " (and sub-folders thereof) into the batch controller as " + c.word +
                              ". Are you sure?";
    EXPECT_EQ(label_text(GTK_WIDGET(first_label(GTK_WIDGET(question)))), dialog_text("QUERY:\n", asked.c_str()));
    // The question is still open here, so both lists must be empty whichever answer follows.
    EXPECT_EQ(batch.templates.count + batch.subjects.count, 0);  // nothing before the answer

    click_in(question, c.ok ? "OK" : "Cancel");
    EXPECT_EQ(window_titled(app, "Tarvelox Comfirm"), nullptr);
    EXPECT_EQ(batch.templates.count, c.templates);
    EXPECT_EQ(batch.subjects.count, c.subjects);
    // However many images it holds, an imported folder is one source in one list. Cancel leaves
    // none.
    EXPECT_EQ(batch.template_sources.size() + batch.subject_sources.size(), c.ok ? 1u : 0u);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(app.viewer.slot_filename[n], "");
        EXPECT_EQ(app.viewer.slot_image[n], nullptr);
    }
    EXPECT_EQ(label_text(app.window.template_batch_label), "Using: (--/" + std::to_string(c.templates) + ")");
    EXPECT_EQ(label_text(app.window.subject_batch_label), "Using: (--/" + std::to_string(c.subjects) + ")");
    EXPECT_TRUE(errors->messages().empty());
}

INSTANTIATE_TEST_SUITE_P(answers, folder_import,
                         testing::Values(import_case{"(T)emplate", "night1", "templates", false, true, 2, 0},
                                         import_case{"(S)ubject", "night1", "subjects", false, true, 0, 2},
                                         import_case{"(T)emplate", "night1", "templates", true, true, 2, 0},
                                         import_case{"(S)ubject", "night1", "subjects", false, false, 0, 0},
                                         // An empty entry names FITS_PATH itself: all three images.
                                         import_case{"(S)ubject", "", "subjects", false, true, 0, 3}));

// ------------------------------------------------------------------- Browse

TEST_F(file_choosing, browse_is_preset_from_the_entry_and_opens_what_it_returns) {
    click("(S)ubject");
    set_entry_text(app, "run2");
    click("Browse...");
    GtkWindow* dialog = window_titled(app, "File selection");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    // The preset joins FITS_PATH and the entry's text, so the dialog starts at the folder typed.
    EXPECT_EQ(std::string(gtk_file_selection_get_filename(GTK_FILE_SELECTION(dialog))), FITS_PATH + "run2");

    const std::string outside = elsewhere.slash() + "sn.fit";
    choose("File selection", outside);
    EXPECT_EQ(error_texts(), std::vector<std::string>{outside_message(outside)});
    // After the refusal the same dialog is still open and the entry keeps its text. The next
    // choice is therefore made without another click on "Browse...".
    EXPECT_EQ(window_titled(app, "File selection"), dialog);
    EXPECT_EQ(entry_text(app), "run2");

    errors->clear();
    choose("File selection", FITS_PATH + "run2/sn.fit");
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(window_titled(app, "File selection"), nullptr);
    EXPECT_EQ(entry_text(app), "run2/sn.fit");
    EXPECT_EQ(app.viewer.slot_filename[1], "run2/sn.fit");
    EXPECT_NE(app.viewer.slot_image[1], nullptr);
}

TEST_F(file_choosing, while_the_viewer_is_busy_browse_open_enter_and_drops_do_nothing) {
    click("(S)ubject");
    set_entry_text(app, "run2/sn.fit");
    // The log is compared whole at the end. Even the line that a drop normally writes must not
    // appear while the viewer is busy.
    const std::string log_before = read_text_file("tarvelox.log");
    app.viewer.viewer_busy = 1;
    click("Browse...");
    click("Open");
    g_signal_emit_by_name(app.window.open_entry, "activate");
    // The drop also runs pending events while the flag is still 1, so anything the earlier clicks
    // put off would happen before the checks.
    drop("text/uri-list", "file://" + FITS_PATH + "night1/a.fit\r\n");
    app.viewer.viewer_busy = 0;
    EXPECT_TRUE(visible_toplevels_except(app.window.main_window).empty());
    EXPECT_EQ(app.viewer.slot_filename[1], "");
    EXPECT_EQ(entry_text(app), "run2/sn.fit");
    EXPECT_EQ(read_text_file("tarvelox.log"), log_before);
}

// -------------------------------------------------------------------- Drops

class drop_target : public file_choosing, public testing::WithParamInterface<const char*> {};

TEST_P(drop_target, a_dropped_file_under_fits_path_loads_into_the_shown_slot) {
    click("(S)ubject");
    const std::string data = "file://" + FITS_PATH + "run2/sn.fit\r\n";
    drop(GetParam(), data);
    EXPECT_TRUE(errors->messages().empty());
    EXPECT_EQ(entry_text(app), "run2/sn.fit");
    EXPECT_EQ(app.viewer.slot_filename[1], "run2/sn.fit");
    EXPECT_NE(app.viewer.slot_image[1], nullptr);
    // No list was filled, so the label shows a count of 0: a dropped image is loaded but not added
    // to the subjects.
    EXPECT_EQ(label_text(app.window.subject_batch_label), "Using: (--/0)");
    // The data is logged as received, line end included.
    EXPECT_NE(read_text_file("tarvelox.log").find("] Received file by drag-and-drop, filename: " + data),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(targets, drop_target, testing::Values("STRING", "text/plain", "text/uri-list"));

// TIFF and raw files load by drop and through the file dialog as FITS files do.
struct other_form_case {
    const char* name;
    bool by_drop;
};

class other_forms : public file_choosing, public testing::WithParamInterface<other_form_case> {};

TEST_P(other_forms, a_tiff_or_raw_file_loads_into_the_shown_slot) {
    const other_form_case& c = GetParam();
    std::filesystem::create_directories(folder.path() / "frames");
    const std::string path = (folder.path() / "frames" / c.name).string();
    // The file's name decides what is written: a TIFF for names that image_path_is_tiff accepts,
    // otherwise a DNG mosaic, also under the .CR2 name.
    if (image_path_is_tiff(path)) {
        tiff_fixture tiff;
        tiff.width = 30;
        tiff.height = 26;
        for (int i = 0; i < 30 * 26; ++i) tiff.values.push_back(1000 + (i * 37) % 300);
        write_tiff_fixture(path, tiff);
    } else {
        std::vector<std::uint16_t> mosaic;
        for (int i = 0; i < 30 * 26; ++i) mosaic.push_back(static_cast<std::uint16_t>(1000 + (i * 37) % 300));
        write_dng_fixture(path, 30, 26, mosaic);
    }
    click("(S)ubject");
    if (c.by_drop) {
        drop("text/uri-list", "file://" + path + "\r\n");
    } else {
        click("Browse...");
        choose("File selection", path);
    }
    EXPECT_TRUE(errors->messages().empty()) << errors->messages().front();
    EXPECT_EQ(app.viewer.slot_filename[1], std::string("frames/") + c.name);
    ASSERT_NE(app.viewer.slot_image[1], nullptr);
    // 30 by 26 differs from the fixture's 24 by 20 images and is not square, so a wrong file or
    // swapped sides would show.
    EXPECT_EQ(app.viewer.slot_image[1]->width, 30);
    EXPECT_EQ(app.viewer.slot_image[1]->height, 26);
}

INSTANTIATE_TEST_SUITE_P(forms, other_forms,
                         testing::Values(other_form_case{"ngc5.TIF", true}, other_form_case{"ngc5.tiff", false},
                                         other_form_case{"ic6.dng", true}, other_form_case{"ic6.CR2", false}),
                         [](const testing::TestParamInfo<other_form_case>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "ngc5.TIF" dropped becomes "ngc5_TIF_dropped".
                             std::string name = info.param.name;
                             for (char& ch : name) ch = ch == '.' ? '_' : ch;
                             return name + (info.param.by_drop ? "_dropped" : "_chosen");
                         });

// What the test expects of a drop. Three of the refusals report an error to the user; missing
// leaves only a warning in the log.
enum class drop_outcome { loads, outside, entry_limit, copy_limit, missing };

struct drop_case {
    const char* what;
    // No value means a drop without data, which is not the same as an empty name.
    std::optional<std::string> tail;  // what follows "file://" and the folder, when there is data
    bool under_fits_path;              // the folder is FITS_PATH, else another one
    drop_outcome outcome;
    const char* loaded;  // the relative name that loads
};

class dropped : public file_choosing, public testing::WithParamInterface<drop_case> {};

TEST_P(dropped, names_are_taken_decoded_or_refused_with_their_reason) {
    const drop_case& c = GetParam();
    write_image("my night/sn 1.fit", "SN 1");
    write_image("caf\xC3\xA9/sn.fit", "SN 2");
    click("(S)ubject");
    // A marker in the entry: a drop that loads must replace it, and a refused one must leave it.
    set_entry_text(app, "old.fit");
    const std::string base = c.under_fits_path ? FITS_PATH : elsewhere.slash();
    // Stays without a value when the case has no tail, and drop() then sends a length of -1.
    std::optional<std::string> data;
    if (c.tail) data = "file://" + base + *c.tail;
    drop("text/uri-list", data);

    if (c.outcome == drop_outcome::loads) {
        EXPECT_TRUE(errors->messages().empty()) << errors->messages().front();
        EXPECT_EQ(entry_text(app), c.loaded);
        EXPECT_EQ(app.viewer.slot_filename[1], c.loaded);
        EXPECT_NE(app.viewer.slot_image[1], nullptr);
        return;
    }
    // Refused: nothing changes.
    EXPECT_EQ(entry_text(app), "old.fit");
    EXPECT_EQ(app.viewer.slot_filename[1], "");
    EXPECT_EQ(app.viewer.slot_image[1], nullptr);
    // For a drop without data this list stays empty, so the comparison at the end also proves that
    // no error was shown.
    std::vector<std::string> expected;
    if (c.outcome == drop_outcome::outside) {
        expected.push_back("Error: File received by drag-and-drop (" + base + "sn.fit) does not live in standard "
                           "FITS path (" + FITS_PATH + ") specified in tarvelox.config. Either change "
                           "tarvelox.config, or move file into this path.\n");
    } else if (c.outcome == drop_outcome::entry_limit) {
        // The name is 251 + 4 = 255 characters, over the entry's 250. The message quotes it
        // relative to FITS_PATH, which equals the tail because this tail has no escapes or line
        // end.
        expected.push_back("Error: File name (" + *c.tail + ") does not fit the file entry, which holds UTF-8 text "
                           "of at most 250 characters. Nothing was opened.\n");
    } else if (c.outcome == drop_outcome::copy_limit) {
        // The tail alone has 1100 characters, so the limit of 1023 is passed however short the
        // folder's path is.
        expected.push_back("Error: File name received by drag-and-drop is cut by the limit of 1023 characters. "
                           "Nothing was opened.\n");
    } else {
        EXPECT_NE(read_text_file("tarvelox.log").find("*** WARNING: NULL filename received by Drag and Drop.\n"),
                  std::string::npos);
    }
    EXPECT_EQ(error_texts(), expected);
    expect_stamped_errors();
}

// With two names only the first is taken, and the second causes no error. Escapes are decoded
// before the file is looked up: "%20" is a blank, and "%C3%A9" gives the two UTF-8 bytes of the
// accented letter.
INSTANTIATE_TEST_SUITE_P(
    cases, dropped,
    testing::Values(
        drop_case{"two names", "run2/sn.fit\r\nfile:///elsewhere/b.fit\r\n", true, drop_outcome::loads, "run2/sn.fit"},
        drop_case{"escaped blanks", "my%20night/sn%201.fit\r\n", true, drop_outcome::loads, "my night/sn 1.fit"},
        drop_case{"escaped accent", "caf%C3%A9/sn.fit\r\n", true, drop_outcome::loads, "caf\xC3\xA9/sn.fit"},
        drop_case{"outside", "sn.fit\r\n", false, drop_outcome::outside, ""},
        drop_case{"entry limit", std::string(251, 'a') + ".fit", true, drop_outcome::entry_limit, ""},
        drop_case{"copy limit", std::string(1100, 'b'), true, drop_outcome::copy_limit, ""},
        drop_case{"no data", std::nullopt, true, drop_outcome::missing, ""}));

}  // namespace
