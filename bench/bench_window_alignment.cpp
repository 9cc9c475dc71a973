// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment as the window's user meets it: from the click on "(A)ligned
// T." to the aligned picture on show, with the main loop running; and, with
// the next pair read and aligned in the background, from "Next Subject >"
// and "(B)link T/S" to the aligned picture, and with the Result on show from
// "Next Subject >" to the next pair's difference.
// Needs an X display (run under xvfb-run -a).
//   bench_window_alignment [SIZE]                  a generated pair, SIZE² (default 4096)
//   bench_window_alignment --files DIR TEMPLATE SUBJECT
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_window_support.h"
#include "gui/batch_buttons_gui.h"
#include "gui/batch_gui.h"
#include "batch/batch_state.h"
#include "core/config.h"
#include "gui/app.h"
#include "gui/main_window.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "viewer/slots.h"

namespace {

// Template and subject are made from the same params, so they show the same sky; only the
// subject's offset and rotation differ. Both files take the object's name, one under templates and
// one under subjects, as the batch sources and the slot names in main expect.
void write_pair(const std::filesystem::path& folder, const std::string& object, int seed, int size) {
    star_field_params params;
    params.width = params.height = size;
    params.seed = seed;
    // The floor of 200 holds up to a size of about 2366: 2048 would give 149 and gets 200, while
    // 4096 gives 599.
    params.star_count = std::max(200, size * size / 28000);
    params.object = object;
    star_field_subject_params subject;
    subject.x_offset = 37.3;
    subject.y_offset = -21.6;
    // The rotation is in radians: 1.5 degrees is about 0.0262.
    subject.rotation = 1.5 * 3.14159265358979323846 / 180.0;
    int status = 0;
    star_field_image_ptr t = star_field_make_template(params, status);
    star_field_image_ptr s = star_field_make_subject(params, subject, status);
    std::filesystem::create_directories(folder / "templates");
    std::filesystem::create_directories(folder / "subjects");
    star_field_write_fits(*t, (folder / "templates" / (object + ".fits")).c_str(), 16, status);
    star_field_write_fits(*s, (folder / "subjects" / (object + ".fits")).c_str(), 16, status);
    if (status != 0) std::exit(1);
}

// Runs the main loop until the aligned slot is on show; the seconds since start.
double until_aligned_on_show(const tarvelox_app& app, clock_type::time_point start) {
    while (app.viewer.viewer_busy || app.viewer.current_slot != ALIGNED_SLOT) gtk_main_iteration_do(FALSE);
    while (gtk_events_pending()) gtk_main_iteration();  // the picture drawn
    // The clock is read after the pending events are handled, so the drawing is part of the time.
    // The wait above polls without blocking and has no time limit: it ends only when the viewer is
    // idle and the aligned slot is current.
    return seconds_since(start);
}

// Sorts its own copy, so min_element in main still sees the rounds as they were. With five rounds
// it returns the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_window_alignment: no X display (run under xvfb-run -a)\n");
        return 1;
    }
    std::filesystem::path work = std::filesystem::temp_directory_path() / "tarvelox-bench-window";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::string fits_path, template_name = "templates/A.fits", subject_name = "subjects/A.fits";
    bool generated = true;
    if (argc >= 5 && std::strcmp(argv[1], "--files") == 0) {
        fits_path = std::filesystem::absolute(argv[2]).string() + "/";
        template_name = argv[3];
        subject_name = argv[4];
        generated = false;
    } else {
        const int size = argc > 1 ? std::atoi(argv[1]) : 4096;
        std::printf("generated pairs %d x %d\n", size, size);
        write_pair(work / "images", "A", 1, size);
        write_pair(work / "images", "B", 2, size);
        fits_path = (work / "images").string() + "/";
    }
    write_text(work / "tarvelox.config", quiet_config(fits_path, work.string() + "/"));
    std::filesystem::current_path(work);
    tarvelox_app app;
    start_up(app);
    while (gtk_events_pending()) gtk_main_iteration();

    std::vector<double> clicks;
    for (int round = 0; round < 5; ++round) {
        // The previous round's background work (its blink products) is done,
        // as it is by the time a user clicks again.
        viewer_settle(app);
        click(app, "(T)emplate");
        set_slot_filename(app.viewer, TEMPLATE_SLOT, template_name);
        load_slot(app, TEMPLATE_SLOT, load_reporting::status_line);
        set_slot_filename(app.viewer, SUBJECT_SLOT, subject_name);
        load_slot(app, SUBJECT_SLOT, load_reporting::status_line);
        while (gtk_events_pending()) gtk_main_iteration();
        const auto start = clock_type::now();
        click(app, "(A)ligned T.");
        clicks.push_back(until_aligned_on_show(app, start));
    }
    std::printf("click on (A)ligned T. to the aligned picture, median of 5: %.3f s (min %.3f)\n", median(clicks),
                *std::min_element(clicks.begin(), clicks.end()));

    if (generated) {
        std::vector<double> ahead, next_subject;
        for (int round = 0; round < 5; ++round) {
            viewer_reset(app);
            batch_clear_all();
            gui_batch_add_template_source(app.window, "templates");
            gui_batch_add_subject_source(app.window, "subjects");
            click(app, "Next Subject >");  // A; B is read and aligned in the background
            viewer_settle(app);
            click(app, "(T)emplate");
            const auto next_start = clock_type::now();
            click(app, "Next Subject >");
            while (gtk_events_pending()) gtk_main_iteration();
            next_subject.push_back(seconds_since(next_start));
            const auto start = clock_type::now();
            click(app, "(B)link T/S");
            ahead.push_back(until_aligned_on_show(app, start));
            click(app, "(T)emplate");  // blink off
        }
        std::printf("Next Subject >, the look-ahead done, to both pictures, median of 5: %.3f s (min %.3f)\n",
                    median(next_subject), *std::min_element(next_subject.begin(), next_subject.end()));
        std::printf("then (B)link T/S to the aligned picture, median of 5: %.3f s (min %.3f)\n", median(ahead),
                    *std::min_element(ahead.begin(), ahead.end()));

        // With the Result on show, "Next Subject >" to the next pair's
        // difference on screen.
        std::vector<double> next_result;
        for (int round = 0; round < 5; ++round) {
            viewer_reset(app);
            batch_clear_all();
            gui_batch_add_template_source(app.window, "templates");
            gui_batch_add_subject_source(app.window, "subjects");
            click(app, "Next Subject >");
            click(app, "(R)esult");
            viewer_settle(app);
            while (gtk_events_pending()) gtk_main_iteration();
            const auto start = clock_type::now();
            click(app, "Next Subject >");
            while (app.viewer.viewer_busy || app.viewer.current_slot != RESULT_SLOT ||
                   !app.viewer.result_is_difference) {
                gtk_main_iteration_do(FALSE);
            }
            while (gtk_events_pending()) gtk_main_iteration();
            next_result.push_back(seconds_since(start));
        }
        std::printf("Next Subject > on the Result, the look-ahead done, to the difference, median of 5: %.3f s "
                    "(min %.3f)\n",
                    median(next_result), *std::min_element(next_result.begin(), next_result.end()));
    }
    gui_quit(nullptr, nullptr, &app);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    return 0;
}
