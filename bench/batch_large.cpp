// SPDX-License-Identifier: GPL-3.0-or-later
// A large batch on the real main window: a generated tree of small FITS files
// (20,000 by default) is added as one folder to the subject list and to the
// template list, then Refresh, then "Goto number..." the last subject and a
// run of "Next Subject >" steps, each loading its pair into the slots. Prints
// the time of every phase, the longest step, and the memory held; the scan
// and the sort of one list are also timed apart.
// Needs an X display:  xvfb-run -a bench/batch_large.sh [file count]
#include <fitsio.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gui/batch_buttons_gui.h"
#include "gui/batch_gui.h"
#include "batch/batch_state.h"
#include "batch/folder_scan.h"
#include "core/config.h"
#include "gui/app.h"
#include "gui/main_window.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The steady clock is not moved by changes of the system time, so the difference of two readings
// is elapsed time.
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Resident memory now and at its peak, in MiB.
double resident_mib() {
    // The first two figures of statm are the total and the resident size, both in pages. Pages
    // times page size over 1024 gives KiB, and the second division MiB: 25,600 pages of 4096 bytes
    // are 100 MiB. If the file cannot be read the result is 0.
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0;
    long pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024.0) / 1024.0;
}

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, so one division gives MiB. The peak covers the whole life of
    // the process, the writing of the test files included.
    return usage.ru_maxrss / 1024.0;
}

void write_fits(const std::string& path, const std::string& object, const std::string& date_obs,
                std::vector<short>& pixels) {
    // Once a CFITSIO call has failed, the writing calls after it return at once and leave status
    // as it is, so the single test at the end reports the first failure. The caller's pixels must
    // number 1024, to fill the 32 x 32 image.
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {32, 32};
    fits_create_diskfile(&file, path.c_str(), &status);
    fits_create_img(file, SHORT_IMG, 2, axes, &status);
    fits_update_key(file, TSTRING, "OBJECT", const_cast<char*>(object.c_str()), nullptr, &status);
    fits_update_key(file, TSTRING, "DATE-OBS", const_cast<char*>(date_obs.c_str()), nullptr, &status);
    fits_write_img(file, TSHORT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
    fits_close_file(file, &status);
    if (status != 0) std::fprintf(stderr, "could not write %s (CFITSIO status %d)\n", path.c_str(), status);
}

// Four runs of forty nights; 400 galaxies; dates in random order.
void write_tree(const std::filesystem::path& images, int file_count) {
    // With a fixed seed, runs of the same build get the same tree, so their times can be compared.
    std::mt19937 random(20051101);
    std::uniform_int_distribution<int> day(1, 28), hour(0, 23), minute(0, 59), galaxy(1, 400), noise(0, 40);
    std::vector<short> pixels(32 * 32);
    for (int i = 0; i < file_count; ++i) {
        const std::filesystem::path folder =
            images / ("run" + std::to_string(i % 4)) / ("night" + std::to_string(i % 40));
        std::filesystem::create_directories(folder);
        char date_obs[32];
        // Days stop at 28 so that the date exists in whichever month i % 12 picks. The text takes
        // 19 characters, well inside the buffer.
        std::snprintf(date_obs, sizeof date_obs, "2005-%02d-%02dT%02d:%02d:%02d", 1 + i % 12, day(random),
                      hour(random), minute(random), minute(random));
        for (short& p : pixels) p = static_cast<short>(500 + noise(random));
        // Row 16, column 16, which is index 528 of 1024. The loop above refills the whole buffer
        // for each file, so nothing carries over from the file before.
        pixels[32 * 16 + 16] = 9000;  // one star
        write_fits((folder / ("sn" + std::to_string(i) + ".fit")).string(), "NGC " + std::to_string(galaxy(random)),
                   date_obs, pixels);
    }
}

// Runs the main loop without blocking until nothing is pending. Called before a clock is read, it
// brings the redraws queued by a handler into that phase's time; without it only the handler
// itself would be measured.
void run_pending_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

int main(int argc, char** argv) {
    // Unlike gtk_init, gtk_init_check returns FALSE when no display can be opened, which leaves
    // room for the hint and an exit status of 1.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "batch_large: no X display (run under xvfb-run -a)\n");
        return 1;
    }
    const int file_count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int steps = 200;
    std::string root = (std::filesystem::temp_directory_path() / "tarvelox-bench-large-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so from here on root holds the name of the
    // new folder.
    if (mkdtemp(root.data()) == nullptr) return 1;
    const std::filesystem::path images = std::filesystem::path(root) / "images";

    auto start = clock_type::now();
    write_tree(images, file_count);
    std::printf("files: %d small FITS files (32 x 32, 16-bit) in 160 folders, written in %.1f s\n", file_count,
                seconds_since(start));

    std::filesystem::current_path(root);
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before start_up runs.
    std::ofstream(std::filesystem::path(root) / "tarvelox.config") << canonical_config_text(root + "/", root + "/");
    tarvelox_app app;
    start_up(app);
    run_pending_events();
    TARVELOX_FITS_VERBOSE = 0;
    DISPLAY_WARNINGS = 0;
    // Taken after the window's first events have run, so that the later subtraction leaves out
    // what the bare window needs.
    const double base_mib = resident_mib();
    std::printf("window up: resident %.1f MiB\n", base_mib);

    // One list built by hand, to time the scan with its header peeks apart
    // from the sort.
    {
        batch_list list;
        start = clock_type::now();
        filelist_append(list.head, "images", list.count, import_settings_of(current_settings));
        const double scan_seconds = seconds_since(start);
        // The clock starts afresh here, so the sort's figure holds none of the header reading.
        start = clock_type::now();
        filelist_sort(&list);
        std::printf("one list of %d: scan and header peeks %.2f s, sort %.1f ms\n", list.count, scan_seconds,
                    1000 * seconds_since(start));
    }

    start = clock_type::now();
    gui_batch_add_subject_source(app.window, "images");
    run_pending_events();
    std::printf("add folder to subjects: %.2f s (%d entries), resident %.1f MiB\n", seconds_since(start),
                batch.subjects.count, resident_mib());
    start = clock_type::now();
    gui_batch_add_template_source(app.window, "images");
    run_pending_events();
    std::printf("add folder to templates: %.2f s (%d entries), resident %.1f MiB\n", seconds_since(start),
                batch.templates.count, resident_mib());

    start = clock_type::now();
    gui_batch_refresh(nullptr, &app);
    run_pending_events();
    std::printf("Refresh (both lists rebuilt and sorted, pair shown): %.2f s\n", seconds_since(start));

    start = clock_type::now();
    // The handler is given no number, only app, so the target must be in the search entry before
    // the call.
    gtk_entry_set_text(GTK_ENTRY(app.window.search_entry), std::to_string(batch.subjects.count).c_str());
    gui_batch_goto(nullptr, &app);
    run_pending_events();
    std::printf("Goto number %d (the last subject, pair loaded): %.3f s, now at subject %d\n", batch.subjects.count,
                seconds_since(start), batch.subjects.current_number);

    std::vector<double> step_seconds;
    for (int i = 0; i < steps; ++i) {
        start = clock_type::now();
        gui_batch_next_subject(nullptr, &app);
        run_pending_events();
        // Each step is timed on its own, events included, because one sum over the run would hide
        // a single slow step.
        step_seconds.push_back(seconds_since(start));
    }
    // In ascending order the median sits at index 100 of 200 and the longest step at the back.
    std::sort(step_seconds.begin(), step_seconds.end());
    double total = 0;
    for (const double s : step_seconds) total += s;
    std::printf("Next Subject > x %d (from the last, round the circle): mean %.1f ms, median %.1f ms, "
                "longest %.1f ms\n",
                steps, 1000 * total / steps, 1000 * step_seconds[steps / 2], 1000 * step_seconds.back());

    const double held_mib = resident_mib();
    // Each file is in both lists, hence the 2.0: with 20,000 files, 40 MiB above the bare window
    // is about 1049 bytes an entry. Resident memory is that of the whole process, so the figure
    // includes everything else the phases left in memory.
    std::printf("memory: resident %.1f MiB (%.0f bytes a list entry above the bare window), peak %.1f MiB\n",
                held_mib, (held_mib - base_mib) * 1024 * 1024 / (2.0 * file_count), peak_mib());

    gui_quit(nullptr, nullptr, &app);
    // Leaves the temporary folder, which has been the working directory since the start, before it
    // is deleted.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(root);
    return 0;
}
