// SPDX-License-Identifier: GPL-3.0-or-later
// The time one mark takes on a large suspects.csv: a file of N rows (by
// default 100,000 and 900,000, just under the largest file read) is made in a temporary folder, then one
// mark is added (read, change and write back under the lock, as a
// Ctrl + click does) several times; prints the file's size and the median
// and slowest time of a mark.
//   bench_suspects_mark [ROWS ...]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "marks/suspects_file.h"

namespace {

suspect_mark some_mark(int i) {
    return {"2026-12-21T19:30:05Z", "night/ngc" + std::to_string(i % 7000) + ".fits", "NGC7331", "old/ngc7331.fits",
            static_cast<double>(i % 2048), static_cast<double>(i % 1999), std::to_string(1000 + i % 60000),
            "339.266917", "34.415972"};
}

void measure(const std::string& folder, int rows) {
    const std::string path = folder + "/" + SUSPECTS_FILE;
    std::vector<suspect_mark> marks;
    for (int i = 0; i < rows; ++i) marks.push_back(some_mark(i));
    std::string error;
    if (!suspects_write(path, marks, output_guard{}, error)) {
        std::printf("cannot write %s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    std::vector<double> seconds;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const suspects_change_result result = suspects_change(
            path, [&](std::vector<suspect_mark>& kept) { kept.push_back(some_mark(run)); }, output_guard{}, marks, error);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result != suspects_change_result::changed) {
            std::printf("the mark was not kept: %s\n", error.c_str());
            std::exit(1);
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%9d rows, %6.1f MB: one mark takes %.3f s (median of 7), %.3f s at most\n", rows, megabytes,
                seconds[seconds.size() / 2], seconds.back());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {100000, 900000};
    char pattern[] = "/tmp/tarvelox-bench-suspects-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    for (const int rows : counts) measure(pattern, rows);
    std::filesystem::remove_all(pattern);
    return 0;
}
