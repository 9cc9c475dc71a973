// SPDX-License-Identifier: GPL-3.0-or-later
// The window while "Batch" searches a whole night in the background: how
// long the main loop keeps an event waiting (a timer's lateness, sampled
// every 20 ms) and how long a click takes to be answered on the screen
// (Brighten, and Next Subject >, which reads the next pair: its work on the
// GUI thread and the window's drawing anew), from the click
// on Batch to the night's end. Needs an X display (run under xvfb-run -a).
//   bench_window_batch [PAIRS [SIZE [--no-clicks]]]   generated pairs with a new star each (default 200
//                                       pairs, 1024²); --no-clicks: the main loop's delays from the search alone
//   bench_window_batch --folders DIR TEMPLATES SUBJECTS   the two folders under DIR (FITS_PATH)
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
#include "core/config.h"
#include "gui/app.h"
#include "gui/batch_gui.h"
#include "gui/main_window.h"
#include "platform/parallel_blocks.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "viewer/batch_search.h"
#include "viewer/status_line.h"

namespace {

// Makes one template and one subject from the same params and writes them under the same file
// name, F0.fits for number 0, into folder's templates and subjects, which must exist by then. The
// seed follows the number, so pairs do not share one.
void write_pair(const std::filesystem::path& folder, int number, int size) {
    const std::string object = "F" + std::to_string(number);
    star_field_params params;
    params.width = params.height = size;
    params.seed = number + 1;
    // With the default size of 1024 this gives 1048 stars; small images are held at 200.
    params.star_count = std::max(200, size * size / 1000);
    params.object = object;
    star_field_subject_params subject;
    // The x offset cycles with the number through 7.3, 8.3, 9.3, 10.3 and 11.3, so neighbouring
    // pairs are not shifted alike; the rotation is half a degree in radians.
    subject.x_offset = 7.3 + number % 5;
    subject.y_offset = -4.6;
    subject.rotation = 0.5 * 3.14159265358979323846 / 180.0;
    subject.supernova = star_field_supernova{size * 0.4, size * 0.6, 2000.0};
    char date[32];
    // One minute per pair, with the hour kept between 18 and 23: number 61 gives 19:01. After 360
    // pairs the times start again at 18:00, on the same date.
    std::snprintf(date, sizeof date, "2008-01-01T%02d:%02d:00", 18 + number / 60 % 6, number % 60);
    subject.date_obs = date;
    int status = 0;
    star_field_image_ptr t = star_field_make_template(params, status);
    star_field_image_ptr s = star_field_make_subject(params, subject, status);
    star_field_write_fits(*t, (folder / "templates" / (object + ".fits")).c_str(), 16, status);
    star_field_write_fits(*s, (folder / "subjects" / (object + ".fits")).c_str(), 16, status);
    if (status != 0) std::exit(1);
}

// Walks the window's widgets depth first for a button whose label equals the text exactly,
// shortcut hints included. A missing button ends the program, so callers need not test for null.
GtkWidget* button(const tarvelox_app& app, const char* label) {
    GtkWidget* found = nullptr;
    std::function<void(GtkWidget*)> search = [&](GtkWidget* widget) {
        // Once a match is held, the calls still pending return at once, which keeps the first
        // match.
        if (found != nullptr) return;
        if (GTK_IS_BUTTON(widget)) {
            const char* text = gtk_button_get_label(GTK_BUTTON(widget));
            if (text != nullptr && std::strcmp(text, label) == 0) found = widget;
        }
        if (GTK_IS_CONTAINER(widget)) {
            // The list belongs to the caller and is freed after the walk; the widgets in it still
            // belong to their container.
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* c = children; c != nullptr; c = c->next) search(GTK_WIDGET(c->data));
            g_list_free(children);
        }
    };
    search(app.window.main_window);
    if (found == nullptr) {
        std::fprintf(stderr, "no button %s\n", label);
        std::exit(1);
    }
    return found;
}

constexpr int SAMPLE_MS = 20;

// The timer's state between ticks: when the next tick should run, and how late the earlier ones
// were. It is passed to GLib by address, so it must live as long as the main loop may run the
// timer.
struct samples {
    clock_type::time_point due;
    std::vector<double> lateness;  // s
};

// Runs on the main loop, so a handler that holds the loop shows up as lateness here. A tick that
// comes early counts as 0, and TRUE keeps the timer going.
gboolean sample(gpointer data) {
    auto& s = *static_cast<samples*>(data);
    const auto now = clock_type::now();
    s.lateness.push_back(std::max(0.0, std::chrono::duration<double>(now - s.due).count()));
    // Counted from now and not from the old due time, so one stall is charged once: a tick due at
    // 20 ms that runs at 100 ms records 0.08 s, and the next is due at 120 ms.
    s.due = now + std::chrono::milliseconds(SAMPLE_MS);
    return TRUE;
}

// Takes a copy because it sorts. No interpolation: the index is q times the count, rounded down
// and capped at the last value. Of 4 values, 0.5 picks index 2, while 0.99 and 1.0 both pick index
// 3, the largest. No values give 0.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// The machine's load averages (1, 5 and 15 minutes), as /proc/loadavg
// tells them; the clicks' figures mean little without them.
std::string load_averages() {
    FILE* in = std::fopen("/proc/loadavg", "r");
    if (in == nullptr) return "unknown";
    char text[64] = {0};
    const bool read = std::fgets(text, sizeof text, in) != nullptr;
    std::fclose(in);
    if (!read) return "unknown";
    std::string words(text);
    std::size_t end = 0;
    // Finds the third space, each later search starting one past the last hit. In "0.50 0.40 0.30
    // 1/200 999" the hits are 4, 9 and 14, which leaves the first three numbers. With fewer spaces
    // end is npos and the whole text is returned.
    for (int i = 0; i < 3 && end != std::string::npos; ++i) end = words.find(' ', end + (i > 0));
    return words.substr(0, end);
}

void report(const char* what, const std::vector<double>& values) {
    std::printf("%s: %zu samples, median %.4f s, 99%% %.4f s, max %.4f s\n", what, values.size(),
                quantile(values, 0.5), quantile(values, 0.99), quantile(values, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_window_batch: no X display (run under xvfb-run -a)\n");
        return 1;
    }
    std::filesystem::path work = std::filesystem::temp_directory_path() / "tarvelox-bench-window-batch";
    // The folder's name is fixed, so what an earlier run left is cleared before new pairs are
    // written.
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "images" / "templates");
    std::filesystem::create_directories(work / "images" / "subjects");
    std::string fits_path = (work / "images").string() + "/", templates = "templates", subjects = "subjects";
    // Stays 0 for given folders, whose pairs are not counted here; the report then leaves out the
    // pairs per second.
    int pairs = 0;
    const bool clicking = !(argc > 3 && std::strcmp(argv[3], "--no-clicks") == 0);
    if (argc >= 5 && std::strcmp(argv[1], "--folders") == 0) {
        // Made absolute before the working directory changes below, which would give a relative
        // path another meaning.
        fits_path = std::filesystem::absolute(argv[2]).string() + "/";
        templates = argv[3];
        subjects = argv[4];
        std::printf("the folders %s and %s under %s; %d threads\n", templates.c_str(), subjects.c_str(),
                    fits_path.c_str(), thread_count());
    } else {
        pairs = argc > 1 ? std::atoi(argv[1]) : 200;
        const int size = argc > 2 ? std::atoi(argv[2]) : 1024;
        std::printf("%d generated pairs %d x %d, a new star in each subject; %d threads\n", pairs, size, size,
                    thread_count());
        for (int i = 0; i < pairs; ++i) write_pair(work / "images", i, size);
    }
    write_text(work / "tarvelox.config", quiet_config(fits_path, work.string() + "/"));
    std::filesystem::current_path(work);
    tarvelox_app app;
    start_up(app);
    gui_batch_add_template_source(app.window, templates.c_str());
    gui_batch_add_subject_source(app.window, subjects.c_str());
    while (gtk_events_pending()) gtk_main_iteration();

    std::printf("load averages at the start: %s\n", load_averages().c_str());
    samples loop;
    std::vector<double> brighten, next_subject;
    // Taken before the click, so the work Batch does in its own handler counts towards the night.
    const auto start = clock_type::now();
    gtk_button_clicked(GTK_BUTTON(button(app, "Batch")));
    // Set after the click has returned, so the handler's time is not also charged to the first
    // tick.
    loop.due = clock_type::now() + std::chrono::milliseconds(SAMPLE_MS);
    g_timeout_add(SAMPLE_MS, sample, &loop);
    // Both buttons are looked up before the loop, which keeps the walk through the widgets out of
    // the measured times.
    GtkWidget* brighten_button = button(app, "Brighten (1)");
    GtkWidget* next_button = button(app, "Next Subject >");
    auto last_click = clock_type::now();
    int clicks = 0;
    while (batch_search_running(app)) {
        // Blocks until there is an event. The 20 ms timer supplies one regularly, so the end of
        // the search and the time for the next click are noticed even in a quiet window.
        gtk_main_iteration_do(TRUE);
        // Clicks start at least 0.25 s apart, counted from the start of the last one, so events
        // are handled in between.
        if (!clicking || seconds_since(last_click) < 0.25) continue;
        last_click = clock_type::now();
        // Three clicks on Brighten, then one on Next Subject: clicks 4, 8, 12 and so on read a
        // pair.
        GtkWidget* which = ++clicks % 4 == 0 ? next_button : brighten_button;
        const auto clicked = clock_type::now();
        // The signal is emitted synchronously: the button's handlers have run when this returns,
        // so their time is inside the measurement.
        gtk_button_clicked(GTK_BUTTON(which));
        // The answer is on the screen: the window drawn anew, X done with it.
        gdk_window_process_all_updates();
        gdk_flush();
        (which == next_button ? next_subject : brighten).push_back(seconds_since(clicked));
    }
    const double seconds = seconds_since(start);
    std::printf("%s\n", status_line_text(app.window).c_str());
    std::printf("load averages at the end: %s\n", load_averages().c_str());
    if (pairs > 0) {
        std::printf("the night: %.1f s, %.2f pairs/s\n", seconds, pairs / seconds);
    } else {
        std::printf("the night: %.1f s\n", seconds);
    }
    for (std::size_t i = 0; i < app.viewer.candidates.listed.size() && i < 5; ++i) {
        const listed_candidate& entry = app.viewer.candidates.listed[i];
        std::printf("  %zu. %s (%.1f, %.1f) S/N %.1f score %.1f\n", i + 1, entry.subject_file.c_str(), entry.found.x,
                    entry.found.y, entry.found.snr, entry.found.score);
    }
    report("main loop: how late a 20 ms timer ran", loop.lateness);
    if (clicking) {
        report("Brighten (1): the click answered", brighten);
        report("Next Subject >: the click answered (the next pair read and drawn)", next_subject);
    }
    gui_quit(nullptr, nullptr, &app);
    // The working directory is still inside work, so it is left before the folder is removed.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    return 0;
}
