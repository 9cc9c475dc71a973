// SPDX-License-Identifier: GPL-3.0-or-later
#include "star_field/star_field_jpeg.h"

#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "star_field/star_field_output.h"

namespace {

// Makes a viewable JPEG of a generated image. Pixel values are first stretched to 8-bit levels,
// using the sky's own brightness and spread to place black, and these levels are then compressed
// line by line into a partial file that replaces the target when finished. The JPEG library
// reports fatal errors through a callback that must not return, so a long jump carries them back
// into the compression function, which turns them into a false result and a message.
constexpr const char* OPERATION = "star_field_write_jpeg";
constexpr int QUALITY = 92;

// Values at the given fractions of a sample of the pixels (every pixel for
// images up to a million, an even grid of a million otherwise).
std::vector<float> pixel_levels(const star_field_image& image, std::initializer_list<double> fractions) {
    const std::size_t count = image.pixels.size();
    // The division rounds down, so the sample can exceed a million: 2,500,000 pixels give step 2
    // and 1,250,000 values, and below two million pixels every one is used.
    const std::size_t step = std::max<std::size_t>(1, count / 1000000);
    std::vector<float> sample;
    sample.reserve(count / step + 1);
    for (std::size_t i = 0; i < count; i += step) sample.push_back(image.pixels[i]);
    std::vector<float> levels;
    for (double fraction : fractions) {
        // The index is rounded down: of 5 values, fraction 0.5 picks index 2, the median. The
        // sample must not be empty, or size() - 1 would wrap round; the caller returns early for
        // an empty image.
        const std::size_t k = std::min(sample.size() - 1, static_cast<std::size_t>(fraction * (sample.size() - 1)));
        // Puts only the k-th smallest value in its place, which is cheaper than a full sort. It
        // reorders the sample but loses nothing, so the next fraction can work on the same vector.
        std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k), sample.end());
        levels.push_back(sample[k]);
    }
    return levels;
}

struct error_manager {
    // Must stay the first member: error_exit gets a pointer to this part and casts it back to the
    // whole struct.
    jpeg_error_mgr standard;
    std::jmp_buf return_point;
    char text[JMSG_LENGTH_MAX];
};

// The library's error exit: keep its message and return to the caller
// instead of ending the program.
[[noreturn]] void error_exit(j_common_ptr info) {
    auto* manager = reinterpret_cast<error_manager*>(info->err);
    (*info->err->format_message)(info, manager->text);
    std::longjmp(manager->return_point, 1);
}

// The compression itself; the only function with setjmp, which holds no
// objects with destructors so that the long jump skips nothing. Returns
// false with the library's message in error.text.
bool compress(FILE* file, const std::uint8_t* levels, int width, int height, bool rgb, error_manager& error,
              std::uint8_t* row) {
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&error.standard);
    error.standard.error_exit = error_exit;
    // setjmp gives 0 when called directly and 1 when error_exit jumps back. It has to come before
    // jpeg_create_compress, as any library call from there on may raise an error.
    if (setjmp(error.return_point)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = rgb ? 3 : 1;
    info.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, QUALITY, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what moves this loop on.
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* source = levels + static_cast<std::size_t>(info.next_scanline) * width;
        if (rgb) {
            // Grey is repeated in the three channels, so row needs 3 x width bytes; the caller
            // allocates that for grey pictures too.
            for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = source[x];
        } else {
            std::memcpy(row, source, static_cast<std::size_t>(width));
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

// An asinh stretch that keeps faint sky and bright stars visible together. Example: with a median
// of 1000, a 16% level of 980 and a brightest pixel of 60000, spread is 20, black 970 and softness
// 40. A sky pixel of 1000 gives asinh(0.75) = 0.693, top is asinh(1475.75) = 7.99, and the level
// is 0.0867 x 255, rounded to 22.
std::vector<std::uint8_t> star_field_display_levels(const star_field_image& image) {
    std::vector<std::uint8_t> levels(image.pixels.size());
    if (image.pixels.empty()) return levels;
    const std::vector<float> at = pixel_levels(image, {0.16, 0.5});
    const float brightest = *std::max_element(image.pixels.begin(), image.pixels.end());
    // The sky's spread from the lower half of its distribution, which stars
    // hardly touch.
    const double spread = std::max(1.0, static_cast<double>(at[1] - at[0]));
    const double black = at[1] - 1.5 * spread;
    const double softness = 2.0 * spread;  // linear below this above black, logarithmic beyond
    const double top = std::asinh(std::max(1.0, (brightest - black) / softness));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const double stretched = std::asinh(std::max(0.0, (image.pixels[i] - black) / softness)) / top;
        levels[i] = static_cast<std::uint8_t>(std::lround(std::clamp(stretched, 0.0, 1.0) * 255.0));
    }
    return levels;
}

void star_field_write_jpeg(const star_field_image& image, const char* path, bool rgb, int& status) {
    if (path == nullptr || *path == '\0') {
        gui_error(format_message("%s: no file name given.\n", OPERATION));
        status = 1;
        return;
    }
    if (image.width < 1 || image.height < 1 || image.width > JPEG_MAX_DIMENSION ||
        image.height > JPEG_MAX_DIMENSION ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        gui_error(format_message("%s: a JPEG picture can be 1 to %d pixels wide and high.\n", OPERATION,
                                 static_cast<int>(JPEG_MAX_DIMENSION)));
        status = 1;
        return;
    }
    const std::vector<std::uint8_t> levels = star_field_display_levels(image);
    // Both buffers live here and not in compress, where a long jump would pass over their
    // destructors.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
    std::string partial;
    FILE* file = star_field_open_partial(path, partial);
    if (file == nullptr) {
        gui_error(format_message("%s: cannot create %s (%s).\n", OPERATION, path, std::strerror(errno)));
        status = 1;
        return;
    }
    error_manager error{};
    const bool compressed = compress(file, levels.data(), image.width, image.height, rgb, error, row.data());
    // The flush is tried only after a successful compression, while the fclose below runs in
    // either case.
    const bool written = compressed && std::fflush(file) == 0 && !std::ferror(file);
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!compressed || !written || !closed) {
        gui_error(format_message("%s: cannot write %s (%s).\n", OPERATION, path,
                                 compressed ? std::strerror(write_errno) : error.text));
        unlink(partial.c_str());
        status = 1;
        return;
    }
    if (!star_field_commit_partial(partial, path)) {
        gui_error(format_message("%s: cannot replace %s (%s).\n", OPERATION, path, std::strerror(errno)));
        status = 1;
    }
}
