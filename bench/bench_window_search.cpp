// SPDX-License-Identifier: GPL-3.0-or-later
// The window's candidate search as its user meets it, with the main loop
// running: with the next pair read, aligned and searched in the background,
// from "Next Subject >" to that pair's candidates listed and drawn, and on to
// the first candidate centred after J; and "This image" on a pair not yet
// aligned, to its candidates (the alignment and the search on the click).
// Needs an X display (run under xvfb-run -a).
//   bench_window_search [SIZE]                  generated pairs with a new star each, SIZE² (default 2048)
//   bench_window_search --files DIR TEMPLATE SUBJECT   "This image" on a pair of files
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
#include "batch/batch_state.h"
#include "core/config.h"
#include "gui/app.h"
#include "gui/batch_buttons_gui.h"
#include "gui/batch_gui.h"
#include "gui/main_window.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "viewer/candidate_steps.h"
#include "viewer/slots.h"
#include "viewer/status_line.h"

namespace {

void write_pair(const std::filesystem::path& folder, const std::string& object, int seed, int size) {
    star_field_params params;
    params.width = params.height = size;
    params.seed = seed;
    params.star_count = std::max(200, size * size / 28000);
    params.object = object;
    star_field_subject_params subject;
    subject.x_offset = 37.3;
    subject.y_offset = -21.6;
    subject.rotation = 1.5 * 3.14159265358979323846 / 180.0;
    subject.supernova = star_field_supernova{size * 0.4, size * 0.6, 2000.0};
    int status = 0;
    star_field_image_ptr t = star_field_make_template(params, status);
    star_field_image_ptr s = star_field_make_subject(params, subject, status);
    std::filesystem::create_directories(folder / "templates");
    std::filesystem::create_directories(folder / "subjects");
    star_field_write_fits(*t, (folder / "templates" / (object + ".fits")).c_str(), 16, status);
    star_field_write_fits(*s, (folder / "subjects" / (object + ".fits")).c_str(), 16, status);
    if (status != 0) std::exit(1);
}

// Runs the main loop until the candidates of the subject on show are
// listed, then until everything is drawn; the seconds since start.
double until_candidates_on_show(const tarvelox_app& app, clock_type::time_point start) {
    const candidate_view_state& candidates = app.viewer.candidates;
    while (!candidates.shown) {
        gtk_main_iteration_do(FALSE);
        if (seconds_since(start) > 300) {
            std::fprintf(stderr, "no candidates after 300 s: %s\n", status_line_text(app.window).c_str());
            std::exit(1);
        }
    }
    while (gtk_events_pending()) gtk_main_iteration();
    return seconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const std::vector<double>& times) {
    std::printf("%s, median of %zu: %.3f s (min %.3f, max %.3f)\n", what, times.size(), median(times),
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_window_search: no X display (run under xvfb-run -a)\n");
        return 1;
    }
    std::filesystem::path work = std::filesystem::temp_directory_path() / "tarvelox-bench-window-search";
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
        const int size = argc > 1 ? std::atoi(argv[1]) : 2048;
        std::printf("generated pairs %d x %d, a new star in each subject\n", size, size);
        write_pair(work / "images", "A", 1, size);
        write_pair(work / "images", "B", 2, size);
        fits_path = (work / "images").string() + "/";
    }
    write_text(work / "tarvelox.config", quiet_config(fits_path, work.string() + "/"));
    std::filesystem::current_path(work);
    tarvelox_app app;
    start_up(app);
    while (gtk_events_pending()) gtk_main_iteration();

    std::vector<double> this_image;
    for (int round = 0; round < 5; ++round) {
        viewer_reset(app);
        set_slot_filename(app.viewer, TEMPLATE_SLOT, template_name);
        load_slot(app, TEMPLATE_SLOT, load_reporting::status_line);
        set_slot_filename(app.viewer, SUBJECT_SLOT, subject_name);
        load_slot(app, SUBJECT_SLOT, load_reporting::status_line);
        while (gtk_events_pending()) gtk_main_iteration();
        const auto start = clock_type::now();
        click(app, "This image");
        this_image.push_back(until_candidates_on_show(app, start));
    }
    std::printf("%s\n", status_line_text(app.window).c_str());
    report("This image on a pair not aligned, to its candidates on screen", this_image);

    if (generated) {
        std::vector<double> next_subject, then_j;
        for (int round = 0; round < 5; ++round) {
            viewer_reset(app);
            batch_clear_all();
            gui_batch_add_template_source(app.window, "templates");
            gui_batch_add_subject_source(app.window, "subjects");
            click(app, "Next Subject >");  // A; B is read, aligned and searched in the background
            click(app, "This image");
            viewer_settle(app);
            while (gtk_events_pending()) gtk_main_iteration();
            const auto start = clock_type::now();
            click(app, "Next Subject >");
            next_subject.push_back(until_candidates_on_show(app, start));
            const auto step = clock_type::now();
            candidate_step(app, 1);
            while (gtk_events_pending()) gtk_main_iteration();
            then_j.push_back(seconds_since(step));
            if (app.viewer.candidates.listed.empty()) std::printf("round %d: no candidates on B\n", round);
        }
        std::printf("%s\n", status_line_text(app.window).c_str());
        report("Next Subject >, the look-ahead done, to the next pair's candidates on screen", next_subject);
        report("then J to the first candidate centred at 2:1", then_j);
    }
    gui_quit(nullptr, nullptr, &app);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    return 0;
}
