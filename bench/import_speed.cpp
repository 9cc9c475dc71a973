// Times import_fits (statistics included) on a 4096 x 4096 16-bit FITS image
// against CFITSIO alone reading the same pixels into memory, and prints both.
#include <fitsio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/import.h"

namespace {

constexpr int SIDE = 4096;
constexpr int ROUNDS = 9;

// A star field: sky with noise and a few thousand Gaussian stars, some saturated.
bool write_field(const std::string& path) {
    std::mt19937 random(4096);
    std::normal_distribution<double> noise(0.0, 25.0);
    std::vector<unsigned short> pixels(static_cast<std::size_t>(SIDE) * SIDE);
    std::vector<double> field(pixels.size(), 1200.0);
    std::uniform_real_distribution<double> place(0.0, SIDE);
    std::exponential_distribution<double> brightness(1.0 / 3000.0);
    for (int star = 0; star < 4000; ++star) {
        const double cx = place(random), cy = place(random), peak = brightness(random), sigma = 1.6;
        for (int y = std::max(0, int(cy) - 8); y < std::min(SIDE, int(cy) + 9); ++y) {
            for (int x = std::max(0, int(cx) - 8); x < std::min(SIDE, int(cx) + 9); ++x) {
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                field[static_cast<std::size_t>(y) * SIDE + x] += peak * std::exp(-r2 / (2 * sigma * sigma));
            }
        }
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<unsigned short>(std::clamp(field[i] + noise(random), 0.0, 65535.0));
    }
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {SIDE, SIDE};
    fits_create_diskfile(&file, path.c_str(), &status);
    fits_create_img(file, USHORT_IMG, 2, axes, &status);
    fits_write_img(file, TUSHORT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
    fits_close_file(file, &status);
    return status == 0;
}

// CFITSIO alone: open, read every pixel as int into a new buffer, close.
long long bare_read(const std::string& path) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    long axes[2] = {0, 0};
    fits_get_img_size(file, 2, axes, &status);
    std::vector<int> pixels(static_cast<std::size_t>(axes[0]) * axes[1]);
    long first[2] = {1, 1};
    int undefined = -999;
    int any = 0;
    fits_read_pix(file, TINT, first, static_cast<LONGLONG>(pixels.size()), &undefined, pixels.data(), &any, &status);
    fits_close_file(file, &status);
    return status == 0 ? pixels[pixels.size() / 2] : -1;
}

template <typename Work>
double milliseconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    std::string folder = (std::filesystem::temp_directory_path() / "tarvelox-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    std::filesystem::current_path(folder);  // the log, if any, stays there
    const std::string name = "field.fits";
    if (!write_field(folder + "/" + name)) {
        std::fprintf(stderr, "could not write the test image\n");
        return 1;
    }
    import_settings reading;
    reading.fits_path = folder + "/";
    reading.verbose = false;

    std::vector<double> bare, imported, statistics;
    long long check = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        bare.push_back(milliseconds([&] { check += bare_read(folder + "/" + name); }));
        image_ptr image;
        imported.push_back(milliseconds([&] { image = import_fits(name.c_str(), reading); }));
        if (!image) return 1;
        check += image->upper_decile;
        statistics.push_back(milliseconds([&] { image_statistics(*image); }));
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);

    const double b = median(bare), i = median(imported);
    std::printf("4096 x 4096 16-bit FITS, median of %d rounds (best in brackets):\n", ROUNDS);
    std::printf("  CFITSIO read alone        %8.1f ms (%.1f)\n", b, *std::min_element(bare.begin(), bare.end()));
    std::printf("  import_fits               %8.1f ms (%.1f)\n", i,
                *std::min_element(imported.begin(), imported.end()));
    std::printf("    of which statistics     %8.1f ms\n", median(statistics));
    std::printf("  import / bare read        %8.2f (goal: at most 1.5)\n", i / b);
    std::printf("  (check %lld)\n", check);
    return 0;
}
