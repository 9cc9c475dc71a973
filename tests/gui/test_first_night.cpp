// SPDX-License-Identifier: GPL-3.0-or-later
// A newcomer's first night, on the real window: a small generated night is
// added, stepped through, aligned, blinked, saved and summarised.
#include <fitsio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/batch_gui.h"
#include "core/config.h"
#include "gui/main_window.h"
#include "image/import.h"
#include "star_field/demo_night.h"
#include "support/temp_folder.h"
#include "viewer/slots.h"
#include "window_fixture.h"

namespace {

class first_night : public real_window_test {
protected:
    void SetUp() override {
        images = folder.slash() + "images/";
        output = folder.slash() + "output/";
        std::filesystem::create_directories(output);
        int status = 0;
        night = demo_night_write(images, true, status);
        ASSERT_EQ(status, 0);
        start_window(images, output);
        g_source_remove(app.window.blink_timer);  // the test takes the blink steps itself
        app.window.blink_timer = 0;
    }

    // Picks a name in the one open file dialog and presses its OK.
    void choose_in_dialog(const std::string& name) {
        std::vector<GtkWindow*> dialogs = visible_toplevels_except(app.window.main_window);
        ASSERT_EQ(dialogs.size(), 1u);
        ASSERT_TRUE(GTK_IS_FILE_SELECTION(dialogs[0]));
        gtk_file_selection_set_filename(GTK_FILE_SELECTION(dialogs[0]), name.c_str());
        gtk_button_clicked(GTK_BUTTON(GTK_FILE_SELECTION(dialogs[0])->ok_button));
        run_pending_events();
        EXPECT_TRUE(visible_toplevels_except(app.window.main_window).empty());
    }

    // The pair of the night whose subject is on show.
    const demo_night_pair* pair_on_show() const {
        for (const demo_night_pair& pair : night->pairs) {
            if (pair.subject == app.viewer.slot_filename[SUBJECT_SLOT] &&
                pair.template_path == app.viewer.slot_filename[TEMPLATE_SLOT]) {
                return &pair;
            }
        }
        return nullptr;
    }

    std::string images;
    std::string output;
    std::unique_ptr<demo_night> night;
};

std::string label(GtkWidget* widget) { return gtk_label_get_text(GTK_LABEL(widget)); }

// Median of the valid pixels in a square around (x, y).
double local_median(const image_record& image, int cx, int cy, int half) {
    std::vector<int> values;
    for (int y = cy - half; y <= cy + half; ++y) {
        for (int x = cx - half; x <= cx + half; ++x) {
            if (x >= 0 && y >= 0 && x < image.width && y < image.height && image.at(x, y) != BLANK_VALUE) {
                values.push_back(image.at(x, y));
            }
        }
    }
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

TEST_F(first_night, the_main_road) {
    click("Add folder...", 0);  // under "Templates"
    choose_in_dialog(images + "templates/");
    click("Add folder...", 1);  // under "Subjects"
    choose_in_dialog(images + "subjects/");
    const int subjects = 7;
    EXPECT_EQ(label(app.window.subject_batch_label), "Using: (--/" + std::to_string(subjects) + ")");

    click("Next Subject >");
    EXPECT_EQ(label(app.window.subject_batch_label), "Using: (1/7)");
    ASSERT_NE(app.viewer.slot_image[SUBJECT_SLOT], nullptr);

    // Find the subject with a supernova by stepping, as an observer would.
    const demo_night_pair* pair = pair_on_show();
    int steps = 0;
    while ((pair == nullptr || !pair->supernova) && steps < subjects) {
        click("Next Subject >");
        pair = pair_on_show();
        ++steps;
    }
    ASSERT_NE(pair, nullptr) << app.viewer.slot_filename[SUBJECT_SLOT] << " with "
                             << app.viewer.slot_filename[TEMPLATE_SLOT];
    ASSERT_TRUE(pair->supernova.has_value());
    ASSERT_NE(app.viewer.slot_image[TEMPLATE_SLOT], nullptr);

    click("(A)ligned T.");
    ASSERT_NE(app.viewer.slot_image[ALIGNED_SLOT], nullptr);
    const image_record& subject = *app.viewer.slot_image[SUBJECT_SLOT];
    const image_record& aligned = *app.viewer.slot_image[ALIGNED_SLOT];
    EXPECT_EQ(aligned.width, subject.width);
    EXPECT_EQ(label(app.window.slot_name_label), "Aligned Template");

    // Subject minus aligned template: the new star stands out; elsewhere the
    // stars cancel. Both are taken above each image's local background.
    auto difference_at = [&](int x, int y) {
        double s = subject.at(x, y) - local_median(subject, x, y, 12);
        double a = aligned.at(x, y) - local_median(aligned, x, y, 12);
        return s - a;
    };
    const int sx = static_cast<int>(std::lround(pair->supernova->x));
    const int sy = static_cast<int>(std::lround(pair->supernova->y));
    double supernova_excess = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) supernova_excess = std::max(supernova_excess, difference_at(sx + dx, sy + dy));
    }
    // The brightest unsaturated pixels of the subject away from the supernova are stars of both images.
    std::vector<std::pair<int, int>> star_peaks;
    for (int y = 10; y < subject.height - 10; ++y) {
        for (int x = 10; x < subject.width - 10; ++x) {
            int v = subject.at(x, y);
            if (v < 3000 || v > 30000 || std::hypot(x - sx, y - sy) < 15) continue;
            if (aligned.at(x, y) == BLANK_VALUE) continue;
            bool peak = true;
            for (int dy = -1; dy <= 1 && peak; ++dy)
                for (int dx = -1; dx <= 1 && peak; ++dx)
                    if ((dx || dy) && subject.at(x + dx, y + dy) >= v) peak = false;
            if (peak) star_peaks.push_back({x, y});
        }
    }
    ASSERT_GE(star_peaks.size(), 5u);
    // A star's light, not its peak, is the same on both nights (their seeing
    // differs): summed within 6 px above the local background.
    auto light_at = [](const image_record& image, int cx, int cy) {
        const double background = local_median(image, cx, cy, 12);
        double light = 0;
        for (int y = cy - 6; y <= cy + 6; ++y) {
            for (int x = cx - 6; x <= cx + 6; ++x) {
                if (std::hypot(x - cx, y - cy) <= 6 && image.at(x, y) != BLANK_VALUE) light += image.at(x, y) - background;
            }
        }
        return light;
    };
    int cancelled = 0;
    for (auto [x, y] : star_peaks) {
        const double star = light_at(subject, x, y);
        if (std::abs(star - light_at(aligned, x, y)) < 0.2 * star) ++cancelled;
    }
    EXPECT_GE(cancelled * 10, static_cast<int>(star_peaks.size()) * 8) << cancelled << " of " << star_peaks.size();
    EXPECT_GT(supernova_excess, 1000.0);

    // Blink alternates.
    click("(B)link T/S");
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);
    blink_tick(&app);
    EXPECT_EQ(app.viewer.current_slot, SUBJECT_SLOT);
    blink_tick(&app);
    EXPECT_EQ(app.viewer.current_slot, ALIGNED_SLOT);
    click("(S)ubject");
    EXPECT_EQ(app.viewer.blink_active, 0);

    // Saving the subject as FITS and JPEG writes files of its size.
    gtk_entry_set_text(GTK_ENTRY(app.window.save_entry), "tonight.fits");
    click("Save to FITS");
    gtk_entry_set_text(GTK_ENTRY(app.window.save_entry), "tonight.jpg");
    click("Save to JPEG");
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {0, 0};
    fits_open_diskfile(&file, (output + "tonight.fits").c_str(), READONLY, &status);
    fits_get_img_size(file, 2, axes, &status);
    fits_close_file(file, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(axes[0], subject.width);
    EXPECT_EQ(axes[1], subject.height);
    image_ptr jpeg = import_jpeg((output + "tonight.jpg").c_str());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->width, subject.width);
    EXPECT_EQ(jpeg->height, subject.height);

    // Back one subject, and through the templates of the field with two.
    std::string before = app.viewer.slot_filename[SUBJECT_SLOT];
    click("< Prev Subject");
    EXPECT_NE(app.viewer.slot_filename[SUBJECT_SLOT], before);
    gtk_entry_set_text(GTK_ENTRY(app.window.search_entry), "IC 342");
    click("Search for...");
    std::string first_template = app.viewer.slot_filename[TEMPLATE_SLOT];
    click("Next Match >");
    EXPECT_NE(app.viewer.slot_filename[TEMPLATE_SLOT], first_template);
    click("Next Match >");
    EXPECT_EQ(app.viewer.slot_filename[TEMPLATE_SLOT], first_template);

    // The summary lists every file of both lists.
    click("Summary...");
    choose_in_dialog(folder.slash() + "summary.csv");
    std::string summary = read_text_file(folder.path() / "summary.csv");
    for (const demo_night_file& file : night->files) {
        EXPECT_NE(summary.find(file.path), std::string::npos) << file.path << "\n" << summary;
    }
}

}  // namespace
