// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how long adding a folder tree of small FITS files to the subject list
// takes (scan, header peek, sort), and a Refresh of it, with the peak memory.
// Usage: batch_scan [file count]   (default 2000)
#include <fitsio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "batch/batch_selection.h"
#include "batch/batch_state.h"
#include "core/config.h"

namespace {

void write_fits(const std::string& path, const std::string& object, const std::string& date_obs) {
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {16, 16};
    // These 256 values fill the 16 x 16 image and are the same in each file; the files differ in
    // OBJECT and DATE-OBS.
    std::vector<short> pixels(256, 500);
    fits_create_diskfile(&file, path.c_str(), &status);
    // After a failure the writing calls do nothing and keep the status, so one test after the
    // close is enough.
    fits_create_img(file, SHORT_IMG, 2, axes, &status);
    fits_update_key(file, TSTRING, "OBJECT", const_cast<char*>(object.c_str()), nullptr, &status);
    fits_update_key(file, TSTRING, "DATE-OBS", const_cast<char*>(date_obs.c_str()), nullptr, &status);
    fits_write_img(file, TSHORT, 1, 256, pixels.data(), &status);
    fits_close_file(file, &status);
    if (status != 0) std::fprintf(stderr, "could not write %s (CFITSIO status %d)\n", path.c_str(), status);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int file_count = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::string root = (std::filesystem::temp_directory_path() / "tarvelox-bench-XXXXXX").string();
    // mkdtemp writes the final name into root itself, so the paths built from it below must come
    // after this call.
    if (mkdtemp(root.data()) == nullptr) return 1;
    const std::filesystem::path images = std::filesystem::path(root) / "images";

    // Forty nights of files in two levels of folders, dates in random order.
    std::mt19937 random(20051101);
    std::uniform_int_distribution<int> day(1, 28), hour(0, 23), minute(0, 59), galaxy(1, 400);
    for (int i = 0; i < file_count; ++i) {
        // As 40 is a multiple of 4, a night number belongs to one run only: file 57 goes to
        // run1/night17, and so does file 97.
        const std::filesystem::path folder = images / ("run" + std::to_string(i % 4)) / ("night" + std::to_string(i % 40));
        std::filesystem::create_directories(folder);
        char date_obs[32];
        // Days end at 28, so the date is valid in each month.
        std::snprintf(date_obs, sizeof date_obs, "2005-%02d-%02dT%02d:%02d:%02d", 1 + i % 12, day(random),
                      hour(random), minute(random), minute(random));
        write_fits((folder / ("sn" + std::to_string(i) + ".fit")).string(), "NGC " + std::to_string(galaxy(random)),
                   date_obs);
    }

    import_settings reading;
    reading.warnings = false;
    // The working directory is not changed in this program, so the relative name "images" below
    // depends on this folder.
    reading.fits_path = root + "/";

    auto start = std::chrono::steady_clock::now();
    batch_add_subject_source("images", reading);
    const double add_seconds = seconds_since(start);
    // Kept before the refresh works on the same global list, since the exit status rests on the
    // count after adding.
    const int added = batch.subjects.count;

    start = std::chrono::steady_clock::now();
    batch_refresh(reading);
    const double refresh_seconds = seconds_since(start);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files: %d, entries after adding: %d, after refresh: %d\n", file_count, added, batch.subjects.count);
    std::printf("add folder tree (scan, peek, sort): %.3f s\n", add_seconds);
    std::printf("refresh: %.3f s\n", refresh_seconds);
    // Linux gives ru_maxrss in KiB, so it is printed as it stands.
    std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);

    batch_clear_all();
    std::filesystem::remove_all(root);
    // The exit status is 0 only if adding found exactly as many entries as files were asked for.
    // The count after the refresh is printed but not tested.
    return added == file_count ? 0 : 1;
}
