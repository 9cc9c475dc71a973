// SPDX-License-Identifier: GPL-3.0-or-later
// Times import_fits (statistics included) on a 4096 x 4096 16-bit FITS image
// against CFITSIO alone reading the same pixels into memory, and prints both;
// then the same pixels in the other forms the import reads (floats within
// 0..1 and in physical units, doubles, 32-bit sums, 16-bit TIFF, and the
// physical floats with their values kept, as the viewer reads them) against
// the 16-bit FITS import, round by round.
#include <fitsio.h>
#include <tiffio.h>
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

// Gives 4096 x 4096 = 16,777,216 pixels, 32 MiB at 16 bits. The report spells the size out as
// text, so a change here must be made there too.
constexpr int SIDE = 4096;
// Odd, so that median() picks a true middle sample: index 9 / 2 = 4 has four values on either
// side. It is also the number of times a form must be read to be reported.
constexpr int ROUNDS = 9;

// A star field: sky with noise and a few thousand Gaussian stars, some saturated.
bool write_field(const std::string& path, std::vector<unsigned short>& kept) {
    // The fixed seed makes repeated runs with the same standard library time the same pixels.
    std::mt19937 random(4096);
    std::normal_distribution<double> noise(0.0, 25.0);
    std::vector<unsigned short> pixels(static_cast<std::size_t>(SIDE) * SIDE);
    // Summed in double, so overlapping stars add up before noise, clamping and truncation to 16
    // bits.
    std::vector<double> field(pixels.size(), 1200.0);
    std::uniform_real_distribution<double> place(0.0, SIDE);
    std::exponential_distribution<double> brightness(1.0 / 3000.0);
    for (int star = 0; star < 4000; ++star) {
        const double cx = place(random), cy = place(random), peak = brightness(random), sigma = 1.6;
        // A star is drawn in a window of 17 x 17 pixels clipped to the image: cx = 3.5 gives x
        // from 0 to 11. The window reaches about 5 sigma, where the Gaussian has dropped to a few
        // millionths of the peak.
        for (int y = std::max(0, int(cy) - 8); y < std::min(SIDE, int(cy) + 9); ++y) {
            for (int x = std::max(0, int(cx) - 8); x < std::min(SIDE, int(cx) + 9); ++x) {
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                field[static_cast<std::size_t>(y) * SIDE + x] += peak * std::exp(-r2 / (2 * sigma * sigma));
            }
        }
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The clamp must come before the cast, since converting a double outside the range of
        // unsigned short is undefined.
        pixels[i] = static_cast<unsigned short>(std::clamp(field[i] + noise(random), 0.0, 65535.0));
    }
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {SIDE, SIDE};
    // CFITSIO calls do nothing once status is above zero, so the first failure carries through and
    // one test at the end covers them.
    fits_create_diskfile(&file, path.c_str(), &status);
    // USHORT_IMG is stored as signed 16-bit values with a BZERO of 32768, so a reader has to add
    // the offset back.
    fits_create_img(file, USHORT_IMG, 2, axes, &status);
    fits_write_img(file, TUSHORT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
    fits_close_file(file, &status);
    kept = std::move(pixels);
    return status == 0;
}

// The same pixels as a FITS image of another BITPIX, value v written as
// scale * v + offset.
bool write_form(const std::string& path, const std::vector<unsigned short>& pixels, int bitpix, double scale,
                double offset) {
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {SIDE, SIDE};
    fits_create_diskfile(&file, path.c_str(), &status);
    fits_create_img(file, bitpix, 2, axes, &status);
    std::vector<double> values(pixels.size());
    // With scale 2.5e-4 and offset 3, a sky pixel of 1200 becomes 3.3; with scale 40, the largest
    // pixel, 65535, becomes 2,621,400, well within 32 bits. CFITSIO converts the doubles to the
    // type bitpix asks for as it writes.
    for (std::size_t i = 0; i < pixels.size(); ++i) values[i] = scale * pixels[i] + offset;
    fits_write_img(file, TDOUBLE, 1, static_cast<LONGLONG>(values.size()), values.data(), &status);
    fits_close_file(file, &status);
    return status == 0;
}

bool write_tiff(const std::string& path, const std::vector<unsigned short>& pixels) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, SIDE);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, SIDE);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // 64 rows of 8192 bytes make strips of 512 KiB, 64 of them in the image.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
    bool written = true;
    // Rows go out in order from 0, and the loop ends at the first that fails. The const_cast is
    // needed because libtiff takes a non-const buffer.
    for (int y = 0; y < SIDE && written; ++y)
        written = TIFFWriteScanline(tiff, const_cast<unsigned short*>(&pixels[static_cast<std::size_t>(y) * SIDE]),
                                    static_cast<std::uint32_t>(y), 0) == 1;
    TIFFClose(tiff);
    return written;
}

// CFITSIO alone: open, read every pixel as int into a new buffer, close.
long long bare_read(const std::string& path) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    long axes[2] = {0, 0};
    fits_get_img_size(file, 2, axes, &status);
    // Allocated inside the timed call, so the baseline includes the cost of fresh memory.
    std::vector<int> pixels(static_cast<std::size_t>(axes[0]) * axes[1]);
    // CFITSIO counts pixels from 1, so this is the first pixel of the image.
    long first[2] = {1, 1};
    int undefined = -999;
    int any = 0;
    fits_read_pix(file, TINT, first, static_cast<LONGLONG>(pixels.size()), &undefined, pixels.data(), &any, &status);
    fits_close_file(file, &status);
    // Status is tested first because a failed open leaves the buffer empty. Returning a pixel
    // gives the caller a value that depends on the read.
    return status == 0 ? pixels[pixels.size() / 2] : -1;
}

template <typename Work>
double milliseconds(Work work) {
    // A steady clock can't jump when the system time is adjusted.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's round order alone. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    std::string folder = (std::filesystem::temp_directory_path() / "tarvelox-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on folder holds the real name.
    if (mkdtemp(folder.data()) == nullptr) return 1;
    std::filesystem::current_path(folder);  // the log, if any, stays there
    const std::string name = "field.fits";
    std::vector<unsigned short> pixels;
    if (!write_field(folder + "/" + name, pixels)) {
        std::fprintf(stderr, "could not write the test image\n");
        return 1;
    }
    import_settings reading;
    reading.fits_path = folder + "/";
    reading.verbose = false;

    std::vector<double> bare, imported, statistics;
    long long check = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        // The bare read and the import alternate within a round, so slow drift of the machine
        // touches both alike.
        bare.push_back(milliseconds([&] { check += bare_read(folder + "/" + name); }));
        // Declared outside the timed lambda so that freeing the pixels is not counted.
        image_ptr image;
        imported.push_back(milliseconds([&] { image = import_fits(name.c_str(), reading); }));
        if (!image) return 1;
        check += image->upper_decile;
        // A second pass over the finished image, timed apart to show the share of statistics in
        // the import; it is not added to the import time.
        statistics.push_back(milliseconds([&] { image_statistics(*image); }));
    }

    struct form {
        const char* what;
        std::string name;
        bool written;
        bool keep_file_values = false;
    };
    // The files are written while this list is built, in order and before the timing below. The
    // last entry reuses physical.fits, so it must stay after the entry that writes it.
    const std::vector<form> forms = {
        {"floats within 0..1 (BITPIX -32)", "unit.fits", write_form(folder + "/unit.fits", pixels, FLOAT_IMG,
                                                                     1.0 / 65535.0, 0.0)},
        {"floats in physical units (-32)", "physical.fits",
         write_form(folder + "/physical.fits", pixels, FLOAT_IMG, 2.5e-4, 3.0)},
        {"doubles (BITPIX -64)", "double.fits", write_form(folder + "/double.fits", pixels, DOUBLE_IMG, 0.02, -20.0)},
        {"32-bit sums of 40 frames", "sums.fits", write_form(folder + "/sums.fits", pixels, LONG_IMG, 40.0, 0.0)},
        {"16-bit TIFF", "field.tif", write_tiff(folder + "/field.tif", pixels)},
        {"physical floats, values kept", "physical.fits", true, true},
    };
    // Each round reads the 16-bit FITS and then every form, so that a form's
    // ratio pairs it with a 16-bit import of the same moment: on a shared
    // machine the speed drifts between rounds more than within one.
    std::vector<std::vector<double>> form_times(forms.size()), form_ratios(forms.size());
    for (int round = 0; round < ROUNDS; ++round) {
        double sixteen_bit = 0.0;
        {
            image_ptr image;
            sixteen_bit = milliseconds([&] { image = import_fits(name.c_str(), reading); });
            if (!image) return 1;
        }
        for (std::size_t n = 0; n < forms.size(); ++n) {
            if (!forms[n].written) continue;
            // A fresh copy per form, so keep_file_values does not carry over to the next one.
            import_settings form_reading = reading;
            form_reading.keep_file_values = forms[n].keep_file_values;
            image_ptr image;
            const double time = milliseconds([&] { image = import_fits(forms[n].name.c_str(), form_reading); });
            // A failed import adds neither time nor ratio, which leaves the form short of ROUNDS
            // entries and has it reported as not read.
            if (!image) continue;
            form_times[n].push_back(time);
            form_ratios[n].push_back(time / sixteen_bit);
        }
    }
    // Steps out of the folder before deleting it; the timings are already in memory.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);

    const double b = median(bare), i = median(imported);
    std::printf("4096 x 4096 16-bit FITS, median of %d rounds (best in brackets):\n", ROUNDS);
    std::printf("  CFITSIO read alone        %8.1f ms (%.1f)\n", b, *std::min_element(bare.begin(), bare.end()));
    std::printf("  import_fits               %8.1f ms (%.1f)\n", i,
                *std::min_element(imported.begin(), imported.end()));
    std::printf("    of which statistics     %8.1f ms\n", median(statistics));
    // A ratio of two medians, unlike the forms below, which show the median of per-round ratios.
    std::printf("  import / bare read        %8.2f (goal: at most 1.5)\n", i / b);
    // Printing the sum keeps the results of the reads in use.
    std::printf("  (check %lld)\n", check);
    std::printf("The same pixels in other forms, import_fits, median of %d rounds, each round's time over that\n"
                "round's 16-bit import:\n",
                ROUNDS);
    for (std::size_t n = 0; n < forms.size(); ++n) {
        // This test also keeps median() from being called on an empty list.
        if (form_times[n].size() != static_cast<std::size_t>(ROUNDS)) {
            std::printf("  %-34s not read\n", forms[n].what);
            continue;
        }
        std::printf("  %-34s %8.1f ms, %.2f x the 16-bit import%s\n", forms[n].what, median(form_times[n]),
                    median(form_ratios[n]), forms[n].keep_file_values ? "" : " (goal: at most 1.5)");
    }
    return 0;
}
