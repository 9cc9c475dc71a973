// SPDX-License-Identifier: GPL-3.0-or-later
// Times the reorientation of a generated star-field template into a subject
// frame of the same size (4096 x 4096 unless a size is given), the direct path
// against the GSL path, and prints the figures with the peak memory.
//
//   bench_reorientate [SIZE] [--no-gsl]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "align/gaussian_smooth.h"
#include "align/reorientation.h"
#include "core/config.h"
#include "support/lsu_read_pixel_gsl.h"

namespace {

// Seconds as a double from a steady clock, which never runs backwards, so differences stay valid
// if the system time is changed.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds a square frame of Gaussian noise around 1000 and adds round Gaussian stars to it one
// after another. The generator is seeded by the caller, so the same build draws the same field for
// the same arguments and runs can be compared.
image_record star_field(int size, int stars, unsigned seed) {
    image_record image;
    image.width = image.height = size;
    // The cast comes first so that the product is formed in size_t, not in int.
    image.pixels.resize(static_cast<std::size_t>(size) * size);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(1000.0, 8.0);
    for (std::int32_t& pixel : image.pixels) pixel = static_cast<std::int32_t>(noise(random));
    std::uniform_real_distribution<double> place(0.0, size - 1.0);
    std::uniform_real_distribution<double> width(1.0, 2.0);  // seeing 2.4 to 4.7 px FWHM
    // The parameter is a rate, so the mean is 3000; with the 200 added below, star peaks average
    // about 3200 and never fall under 200.
    std::exponential_distribution<double> peak(1.0 / 3000.0);
    for (int star = 0; star < stars; ++star) {
        const double x = place(random), y = place(random), sigma = width(random), top = 200.0 + peak(random);
        // At 5 sigma the profile has dropped to exp(-12.5), about 0.000004 of the peak, so a peak
        // of 3200 loses about 0.01 counts at the cut.
        const int reach = static_cast<int>(5 * sigma);
        // The box is clipped to the frame, so a star near an edge is drawn in part. With x = 3.4
        // and sigma = 1.5 the reach is 7 and the columns run from 0 to 10.
        for (int row = std::max(0, int(y) - reach); row <= std::min(size - 1, int(y) + reach); ++row) {
            for (int column = std::max(0, int(x) - reach); column <= std::min(size - 1, int(x) + reach); ++column) {
                const double r2 = (column - x) * (column - x) + (row - y) * (row - y);
                std::int32_t& pixel = image.pixels[static_cast<std::size_t>(row) * size + column];
                // Adds to what is already there, so overlapping stars pile up, and caps the sum at
                // 65535, the top of the unsigned 16-bit range.
                pixel = static_cast<std::int32_t>(std::min(65535.0, pixel + top * std::exp(-r2 / (2 * sigma * sigma))));
            }
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    int size = 4096;
    bool with_gsl = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-gsl") == 0) {
            with_gsl = false;
        } else {
            // Any other argument is taken as the size, and the last one wins. atoi gives 0 for a
            // word without leading digits, which the check below turns into the usage message.
            size = std::atoi(argv[i]);
        }
    }
    if (size < 16) {
        std::fprintf(stderr, "usage: bench_reorientate [SIZE >= 16] [--no-gsl]\n");
        return 2;
    }
    DISPLAY_WARNINGS = 0;  // time the arithmetic, not the console

    // One star per 8000 pixels: 2097 at the default size.
    const image_record template_image = star_field(size, size * size / 8000, 1);
    // The subject gets its dimensions only; no pixels are filled in.
    image_record subject;
    subject.width = subject.height = size;
    model_parameters parameters;
    // Offsets with a fraction and a small rotation make nearly every sample fall between template
    // pixels, so the resampling has to interpolate.
    parameters.placement.x_offset = 37.3;
    parameters.placement.y_offset = -21.6;
    parameters.placement.rotation = 0.0123;
    std::printf("reorientate %d x %d, orientation (%.1f, %.1f, %.4f), convolution width %.3f\n", size, size,
                parameters.placement.x_offset, parameters.placement.y_offset, parameters.placement.rotation, parameters.convolution_width);

    auto start = std::chrono::steady_clock::now();
    reorientation_workspace workspace(template_image, subject);
    const double create = seconds_since(start);
    // Larger than any real time, so the first round always replaces it.
    double smoothing = 1e30;
    for (int round = 0; round < 3; ++round) {
        start = std::chrono::steady_clock::now();
        workspace.template_smooth(template_image, parameters);
        smoothing = std::min(smoothing, seconds_since(start));
    }

    // The smoothed template is cached, so each further call times the
    // resampling alone; the best of three is printed.
    double resampling = 1e30;
    for (int round = 0; round < 3; ++round) {
        // Starts at zero in each round, so a status set in one round is not handed to the next.
        int status = 0;
        start = std::chrono::steady_clock::now();
        workspace.reorientate(template_image, parameters, status);
        resampling = std::min(resampling, seconds_since(start));
    }
    std::printf("  workspace create      %8.3f s\n", create);
    // At a width whose kernel keeps only its centre, reorientate reads the
    // template in place and never smooths: the smoothing is then not part of
    // the reorientation.
    const bool in_place = gaussian_keeps_centre_only(parameters.convolution_width + 0.001,
                                                     static_cast<int>(parameters.convolution_width * 3.0 + 1.0));
    // Zeroed so that the total below leaves it out as well.
    if (in_place) smoothing = 0.0;
    std::printf("  template_smooth       %8.3f s  (best of 3)%s\n", smoothing, in_place ? ", not needed" : "");
    std::printf("  resampling (direct)   %8.3f s  (best of 3)\n", resampling);
    // A sum of the single creation time and the two best times, not one measured run.
    std::printf("  reorientation total   %8.3f s\n", create + smoothing + resampling);

    if (with_gsl) {
        // The same resampling read through GSL's interpolation, pixel by pixel.
        const image_record& smoothed = workspace.smoothed_template;
        // The angle is the same for the whole frame, so sine and cosine are taken once, outside
        // the pixel loops.
        const double c = std::cos(parameters.placement.rotation), s = std::sin(parameters.placement.rotation);
        long differ = 0, differ_by_one = 0, values = 0;
        start = std::chrono::steady_clock::now();
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Maps a subject pixel back to template coordinates: rotate, then subtract the
                // offset. Pixel (100, 100) lands near (63.9, 120.4), while pixel (0, 0) gives tx =
                // -37.3, left of the template.
                const double tx = x * c + y * s - parameters.placement.x_offset;
                const double ty = -x * s + y * c - parameters.placement.y_offset;
                // Stays blank if the position is outside the template or the read reports a
                // status.
                std::int32_t value = BLANK_VALUE;
                // The strict upper limit keeps the next column and row inside the image: at width
                // 4096, tx = 4094.9 still has column 4095 to its right.
                if (tx >= 0 && tx < smoothed.width - 1.0 && ty >= 0 && ty < smoothed.height - 1.0) {
                    int status = 0;
                    const double read = lsu_read_pixel_gsl(smoothed, tx, ty, status);
                    // The cast drops the fraction, so a rounding difference in the last digits can
                    // shift the result by one: 1000.9999 becomes 1000, 1001.0 becomes 1001.
                    // Differences of exactly 1 are therefore counted apart.
                    if (status == 0) value = static_cast<std::int32_t>(read);
                }
                const std::int32_t direct = workspace.output.pixels[static_cast<std::size_t>(y) * size + x];
                // The comparison adds 1 or 0, so this counts the pixels the direct path filled.
                values += direct != BLANK_VALUE;
                if (direct != value) {
                    ++differ;
                    differ_by_one += std::abs(direct - value) == 1;
                }
            }
        }
        std::printf("  resampling (GSL)      %8.3f s\n", seconds_since(start));
        std::printf("  pixels with a value %ld of %ld; differing from GSL %ld (by exactly 1: %ld)\n", values,
                    static_cast<long>(size) * size, differ, differ_by_one);
    }

    rusage usage{};
    // On Linux ru_maxrss is the highest resident size of the whole process so far, in kilobytes,
    // hence the division by 1024 for megabytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak memory           %8.1f MB (template, workspace and the generator's field)\n",
                usage.ru_maxrss / 1024.0);
    return 0;
}
