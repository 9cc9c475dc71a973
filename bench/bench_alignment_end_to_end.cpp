// SPDX-License-Identifier: GPL-3.0-or-later
// tarvelox-align end to end on generated pairs (2048 x 2048 and 4096 x 4096
// unless sizes are given): the wall time and peak memory of the program run
// as a child process, then the share of each step, timed in this process by
// calling the functions the alignment run calls, in its order.
//
//   bench_alignment_end_to_end [--repeat N] [--comb] [SIZE...]
//
// --comb turns FITS_COMB_HOTPIXELS on (the canonical configuration has it
// off), which adds the peak-ranked sources, the seeing and the comb.
//
// The pair: a star field of 1000 stars per 2048 x 2048 (the same density at
// every size), seeing 3 px, offset (37.3, -21.6) px and turned 1.5 degrees
// about the frame's centre; 16-bit FITS files. Progress reports and warnings
// are off, as a script would run it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment_attempt.h"
#include "align/alignment_run.h"
#include "align/gaussian_smooth.h"
#include "align/reorientation.h"
#include "align/source_list.h"
#include "align/triplets.h"
#include "bench_support.h"
#include "bench_support.h"
#include "core/config.h"
#include "core/log.h"
#include "image/import.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The canonical configuration with progress reports and warnings off, and
// the hot-pixel comb on when asked for.
std::string quiet_configuration(const std::string& folder, bool comb) {
    const std::string text = quiet_config_text(folder, folder);
    return comb ? with_comb(text) : text;
}

bool write_pair(int size) {
    star_field_params sky;
    sky.width = sky.height = size;
    sky.seed = 5;
    sky.star_count = static_cast<int>(1000.0 * size * size / (2048.0 * 2048.0));
    sky.fwhm = 3.0;
    star_field_subject_params subject;
    const double theta = 1.5 * 3.14159265358979323846 / 180.0, c = (size - 1) / 2.0;
    subject.rotation = theta;
    subject.x_offset = c * std::cos(theta) + c * std::sin(theta) - c + 37.3;
    subject.y_offset = -c * std::sin(theta) + c * std::cos(theta) - c - 21.6;
    int status = 0;
    star_field_image_ptr template_field = star_field_make_template(sky, status);
    star_field_image_ptr subject_field = star_field_make_subject(sky, subject, status);
    if (status == 0) star_field_write_fits(*template_field, "template.fits", 16, status);
    if (status == 0) star_field_write_fits(*subject_field, "subject.fits", 16, status);
    if (status == 0)
        std::printf("pair %d x %d, %d stars, true orientation X=%.6f Y=%.6f rotation=%.9f\n", size, size,
                    sky.star_count, subject.x_offset, subject.y_offset, subject.rotation);
    return status == 0;
}

struct child_figures {
    bool ok = false;
    double wall = 0.0;       // seconds
    double cpu = 0.0;        // user + system seconds
    double peak_mb = 0.0;    // maximum resident set
    std::string quality_line;  // the line before the last: how well the stars confirm it
    std::string last_line;     // the orientation line
};

// Runs tarvelox-align on the pair in the current folder, its output into a
// file; wall time from fork to exit, CPU time and peak memory from wait4.
child_figures run_program() {
    child_figures figures;
    const auto start = clock_type::now();
    const pid_t child = fork();
    if (child < 0) return figures;
    if (child == 0) {
        const int out = open("align.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execl(TARVELOX_ALIGN_PROGRAM, TARVELOX_ALIGN_PROGRAM, "template.fits", "subject.fits", nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return figures;
    figures.wall = seconds_since(start);
    figures.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                  usage.ru_stime.tv_usec / 1e6;
    figures.peak_mb = usage.ru_maxrss / 1024.0;
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream output("align.out");
    for (std::string line; std::getline(output, line);) {
        if (line.empty()) continue;
        figures.quality_line = figures.last_line;
        figures.last_line = line;
    }
    return figures;
}

enum step { configuration, import, peak_sources, detection, attempt, seeing_comb, workspace, smoothing, resampling,
            statistics, release, STEP_COUNT };
const char* const STEP_NAMES[STEP_COUNT] = {"configuration", "import (both files)", "peak-ranked sources (both)",
                                            "star detection (both)", "matching and confirmation",
                                            "seeing and hot-pixel comb", "reorientation workspace", "smoothing",
                                            "resampling", "result statistics", "release"};

// The alignment run's steps, timed one by one; the same calls in the same
// order as alignment_run. False when a step fails. The peak-ranked sources
// and the seeing and comb run only when the configuration asks for them
// (SOURCE_LIST, FITS_COMB_HOTPIXELS); otherwise the run's calls do no work
// and they show 0 s.
bool time_steps(std::vector<double>& seconds, image_ptr& result) {
    seconds.assign(STEP_COUNT, 0.0);
    int status = 0;
    auto start = clock_type::now();
    tarvelox_settings configured;
    configure(configured, status);
    seconds[configuration] = seconds_since(start);
    if (status != 0) return false;
    const alignment_settings settings = alignment_settings_of(configured);
    const import_settings reading = import_settings_of(configured);

    start = clock_type::now();
    image_ptr template_image = import_fits("template.fits", reading);
    image_ptr subject_image = template_image ? import_fits("subject.fits", reading) : nullptr;
    seconds[import] = seconds_since(start);
    if (subject_image == nullptr) return false;

    const bool sources_needed = settings.list_sources || settings.comb_hotpixels;
    source_list_ptr template_sources = std::make_unique<source_list>();
    source_list_ptr subject_sources = std::make_unique<source_list>();
    if (sources_needed) {
        start = clock_type::now();
        const int capacity = std::max(settings.max_stars_pattern, settings.max_stars_seeing);
        template_sources = source_extract(*template_image, capacity, settings.list_sources);
        subject_sources = source_extract(*subject_image, capacity, settings.list_sources);
        seconds[peak_sources] = seconds_since(start);
    }

    start = clock_type::now();
    const alignment_stars template_stars = alignment_stars_of(*template_image, settings);
    const alignment_stars subject_stars = alignment_stars_of(*subject_image, settings);
    seconds[detection] = seconds_since(start);

    start = clock_type::now();
    // The triangles need three stars of each image.
    if (template_stars.pattern.count < 3 || subject_stars.pattern.count < 3) return false;
    const alignment_attempt_result outcome = alignment_attempt_either_way(template_stars, subject_stars);
    seconds[attempt] = seconds_since(start);
    if (!outcome.confirmed()) return false;
    const orientation fitted = outcome.fit;

    if (sources_needed) {
        start = clock_type::now();
        const double template_seeing = seeing_measure(*template_image, *template_sources, settings.max_stars_seeing);
        const double subject_seeing = seeing_measure(*subject_image, *subject_sources, settings.max_stars_seeing);
        comb_hotpixels(*template_image, template_seeing, settings);
        comb_hotpixels(*subject_image, subject_seeing, settings);
        seconds[seeing_comb] = seconds_since(start);
    }

    model_parameters parameters;  // the run's first guess, as alignment_run makes it
    parameters.placement = fitted;

    // As in the run, the output takes over the subject's pixel buffer.
    start = clock_type::now();
    auto reorientation = std::make_unique<reorientation_workspace>(*template_image, std::move(*subject_image));
    seconds[workspace] = seconds_since(start);

    // reorientate smooths first when the width needs a smoothed template and
    // the cached width differs; smoothing here fills that cache, so
    // reorientate then times the resampling alone. At the run's width the
    // template is read in place and this step costs nothing.
    start = clock_type::now();
    if (!gaussian_keeps_centre_only(parameters.convolution_width + 0.001,
                                    static_cast<int>(parameters.convolution_width * 3.0 + 1.0))) {
        reorientation->template_smooth(*template_image, parameters);
    }
    seconds[smoothing] = seconds_since(start);

    start = clock_type::now();
    reorientation->reorientate(*template_image, parameters, status);
    seconds[resampling] = seconds_since(start);

    start = clock_type::now();
    result = reorientation->take_output();
    image_statistics(*result);
    seconds[statistics] = seconds_since(start);

    start = clock_type::now();
    reorientation.reset();
    template_sources.reset();
    subject_sources.reset();
    template_image.reset();
    subject_image.reset();
    seconds[release] = seconds_since(start);
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    bool comb = false;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--comb") == 0) {
            comb = true;
        } else if (std::atoi(argv[i]) >= 64) {
            sizes.push_back(std::atoi(argv[i]));
        } else {
            std::fprintf(stderr, "usage: bench_alignment_end_to_end [--repeat N] [--comb] [SIZE >= 64 ...]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {2048, 4096};

    char folder_name[] = "/tmp/tarvelox-bench-XXXXXX";
    if (mkdtemp(folder_name) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folder_name, previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::ofstream(folder / "tarvelox.config") << quiet_configuration(folder.string() + "/", comb);

    int exit_status = 0;
    for (int size : sizes) {
        if (!write_pair(size)) {
            exit_status = 1;
            continue;
        }
        std::vector<double> walls, cpus, peaks;
        std::string quality_line, orientation_line;
        for (int r = 0; r < repeat; ++r) {
            const child_figures figures = run_program();
            if (!figures.ok) {
                std::printf("  tarvelox-align failed: %s\n", figures.last_line.c_str());
                exit_status = 1;
                break;
            }
            walls.push_back(figures.wall);
            cpus.push_back(figures.cpu);
            peaks.push_back(figures.peak_mb);
            quality_line = figures.quality_line;
            orientation_line = figures.last_line;
        }
        if (walls.empty()) continue;
        std::printf("  tarvelox-align: %s\n  tarvelox-align: %s\n", quality_line.c_str(), orientation_line.c_str());
        std::printf("  end to end, %d runs: wall %.3f s median (%.3f best), CPU %.3f s median, peak memory %.1f MB\n",
                    static_cast<int>(walls.size()), median(walls), *std::min_element(walls.begin(), walls.end()),
                    median(cpus), *std::max_element(peaks.begin(), peaks.end()));

        // The steps in this process, median over the repeats. The files are
        // in the page cache by now, as they are for the program's runs.
        std::vector<std::vector<double>> step_times(STEP_COUNT);
        image_ptr stepwise;
        bool steps_ok = true;
        for (int r = 0; r < repeat && steps_ok; ++r) {
            std::vector<double> seconds;
            stepwise.reset();
            steps_ok = time_steps(seconds, stepwise);
            for (int s = 0; s < STEP_COUNT && steps_ok; ++s) step_times[s].push_back(seconds[s]);
        }
        if (!steps_ok) {
            std::printf("  a step failed\n");
            exit_status = 1;
            continue;
        }
        double total = 0.0;
        std::vector<double> medians(STEP_COUNT);
        for (int s = 0; s < STEP_COUNT; ++s) total += medians[s] = median(step_times[s]);
        std::printf("  steps in process (median of %d):\n", repeat);
        for (int s = 0; s < STEP_COUNT; ++s)
            std::printf("    %-34s %7.3f s  %5.1f %%\n", STEP_NAMES[s], medians[s], 100.0 * medians[s] / total);
        std::printf("    %-34s %7.3f s\n", "sum of the steps", total);

        // The steps are the run: the same output image, pixel for pixel.
        int status = 0;
        image_ptr whole = alignment_run("template.fits", "subject.fits", status);
        const bool same = whole != nullptr && whole->pixels == stepwise->pixels;
        std::printf("  stepwise output %s alignment_run's\n", same ? "equals" : "DIFFERS FROM");
        if (!same) exit_status = 1;
    }

    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return exit_status;
}
