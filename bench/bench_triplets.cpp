// SPDX-License-Identifier: GPL-3.0-or-later
// Time and peak memory of triplets_build (template and subject) and
// triplets_match for a number of stars, each size in a process of its own so
// that its peak memory is its own.
//   bench_triplets [stars...]       (default: 20 100 500)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "align/triplets.h"
#include "core/log.h"
#include "support/synthetic_stars.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The brightest n stars of a generated 4096 × 4096 field as a ranked source
// list, at whole-pixel positions as extraction gives them.
source_list ranked_sources(const std::vector<synthetic_star>& stars) {
    std::vector<synthetic_star> ranked = stars;
    std::sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.peak > b.peak; });
    source_list list(static_cast<int>(ranked.size()));
    list.count = list.capacity();
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        list.x[i] = static_cast<int>(std::lround(ranked[i].x));
        list.y[i] = static_cast<int>(std::lround(ranked[i].y));
        list.brightness[i] = static_cast<int>(ranked[i].peak);
    }
    return list;
}

int run(int n) {
    auto subject_stars = synthetic_random_stars(n, 4096, 4096, 10, 8.0, 1000, 60000, 1.5, 7);
    // Offset (31.7, -18.2) and a rotation of 0.2 rad about the field centre.
    const double theta = 0.2, c = 2047.5;
    const double x_offset = c * std::cos(theta) + c * std::sin(theta) - c - 31.7;
    const double y_offset = -c * std::sin(theta) + c * std::cos(theta) - c + 18.2;
    auto template_stars = synthetic_transformed_stars(subject_stars, x_offset, y_offset, theta);
    source_list subject_sources = ranked_sources(subject_stars);
    source_list template_sources = ranked_sources(template_stars);

    int status = 0;
    auto start = std::chrono::steady_clock::now();
    triplet_catalogue_ptr templ = triplets_build(image_record{}, template_sources, n, status);
    triplet_catalogue_ptr subject = triplets_build(image_record{}, subject_sources, n, status);
    const double build = seconds_since(start);
    if (status != 0) return 1;
    start = std::chrono::steady_clock::now();
    triplet_match_list_ptr matches = triplets_match(*templ, *subject, template_sources, subject_sources, status);
    const double match = seconds_since(start);
    std::printf("%3d stars: %9d triplets each; build both %7.3f s, match %7.3f s, total %7.3f s; %d matches\n", n,
                templ->count, build, match, build + match, matches ? matches->count : 0);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {20, 100, 500};
    for (int n : sizes) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) _exit(run(n));
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        std::printf("%3d stars: peak memory %.1f MB%s\n", n, usage.ru_maxrss / 1024.0,
                    WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (failed)");
    }
    return 0;
}
