// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/jpeg_export.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "core/config.h"
#include "core/log.h"
#include "image/display_transform.h"
#include "image/fits_export.h"
#include "platform/replacing_file.h"

double jpeg_brightness_factor = 1.0;
int jpeg_transform_type = TRANSFORM_LOG;

void set_jpeg_brightness(double factor) { jpeg_brightness_factor = factor; }

jpeg_options jpeg_options_of(const tarvelox_settings& settings, double brightness) {
    jpeg_options options;
    options.folder = settings.jpeg_path;
    for (int channel = 0; channel < 3; ++channel) options.channels[channel] = settings.jpeg_channel_options[channel];
    options.as_fits = settings.jpeg_as_fits != 0;
    options.brightness = brightness;
    options.transform_type = jpeg_transform_type;
    options.fits_verbose = settings.fits_verbose != 0;
    return options;
}

void jpeg_export_reset() {
    jpeg_brightness_factor = 1.0;
    jpeg_transform_type = TRANSFORM_LOG;
}

int jpeg_locator_mark(int grey, int x, int y, int marker_x, int marker_y) {
    // Differences in 64 bits, so that no marker position can overflow.
    const long long dx = static_cast<long long>(x) - marker_x;
    const long long dy = static_cast<long long>(y) - marker_y;
    if (dx < -16 || dx > 16 || dy < -16 || dy > 16) return grey;
    if (dx > -5 && dx < 5 && dy > -5 && dy < 5) return grey;  // the gap around the centre
    if (dx == 0 || dy == 0) return 255;
    return grey;
}

namespace {

bool has_pixels(const image_record& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

bool same_size(const image_record& a, const image_record& b) { return a.width == b.width && a.height == b.height; }

// Makes the output rows: the grey levels of T, S and D through their own
// transforms, placed in red, green and blue by the channel codes.
class row_painter {
public:
    row_painter(const image_record& t, const image_record& s, const image_record& d, const jpeg_options& options,
                int marker_x, int marker_y)
        : t_(t), s_(s), d_(d), marker_x_(marker_x), marker_y_(marker_y),
          channels_{options.channels[0], options.channels[1], options.channels[2]},
          s_transform_(transform_init(s, options.brightness, options.transform_type)),
          t_transform_(transform_init(t, options.brightness, options.transform_type)),
          d_transform_(transform_init(d, options.brightness, options.transform_type)) {}

    // Fills row y: S width x 3 bytes, red, green, blue.
    void paint(int y, unsigned char* row) const {
        const std::size_t start = static_cast<std::size_t>(y) * s_.width;
        for (int x = 0; x < s_.width; ++x) {
            const std::size_t i = start + x;
            const int s = transform_do(*s_transform_, s_.pixels[i]);
            const int t = transform_do(*t_transform_, t_.pixels[i]);
            const int d = transform_do(*d_transform_, d_.pixels[i]);
            for (int channel = 0; channel < 3; ++channel) {
                row[3 * x + channel] = static_cast<unsigned char>(value(channels_[channel], s, t, d, x, y));
            }
        }
    }

private:
    int value(int code, int s, int t, int d, int x, int y) const {
        switch (code) {
        case JPEG_CHANNEL_ZERO: return 0;
        case JPEG_CHANNEL_T: return t;
        case JPEG_CHANNEL_S: return s;
        case JPEG_CHANNEL_D: return d;
        default: return jpeg_locator_mark(d, x, y, marker_x_, marker_y_);  // L, and any other code
        }
    }

    const image_record& t_;
    const image_record& s_;
    const image_record& d_;
    int marker_x_;
    int marker_y_;
    int channels_[3];
    transform_ptr s_transform_;
    transform_ptr t_transform_;
    transform_ptr d_transform_;
};

// libjpeg reports a fatal error by calling error_exit, which must not
// return; this one jumps back to the guarded call instead of ending the program.
struct returning_error_manager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void return_to_caller(j_common_ptr info) {
    std::longjmp(reinterpret_cast<returning_error_manager*>(info->err)->jump, 1);
}

// Fills output row y (width x 3 bytes: red, green, blue).
using row_source = std::function<void(int y, unsigned char* row)>;

// Compresses the rows that paint gives into file. On a library error returns false
// with the library's message in error_text (JMSG_LENGTH_MAX characters).
// Only plain locals live in this frame, as the error handler jumps back to it.
bool compress_rows(FILE* file, const row_source& paint, int width, int height, unsigned char* row,
                   char* error_text) {
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof info);
    returning_error_manager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = return_to_caller;
    if (setjmp(error.jump)) {
        (*info.err->format_message)(reinterpret_cast<j_common_ptr>(&info), error_text);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        paint(static_cast<int>(info.next_scanline), row);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Writes the JPEG of these rows to path, beside the target under a
// temporary name renamed over it once complete: a failed save never costs
// the file it was to replace.
void write_jpeg_file(const std::string& path, int width, int height, const row_source& paint, int& status) {
    replacing_file output;
    FILE* file = output.open(path) ? output.stream() : nullptr;
    if (file == nullptr) {
        gui_error(format_message("jpeg_make: can't open output file %s\n  (file %s: %s)\n", path.c_str(), path.c_str(),
                                 output.error().c_str()));
        status = 1;
        return;
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    char library_message[JMSG_LENGTH_MAX] = {};
    const bool compressed = compress_rows(file, paint, width, height, row.data(), library_message);
    // Closing writes what stdio still holds: a failure there is a failed save.
    if (!compressed) {
        gui_error(format_message("jpeg_make: error writing output file %s: %s\n", path.c_str(), library_message));
        status = 1;
        return;
    }
    if (!output.commit()) {
        gui_error(format_message("jpeg_make: error writing output file %s: %s\n", path.c_str(), output.error().c_str()));
        status = 1;
    }
}

}  // namespace

void jpeg_make(const image_record& t_image, const image_record& s_image, const image_record& d_image,
               const jpeg_options& options, const std::string& name, int marker_x, int marker_y, int& status) {
    const std::string path = options.folder + name;
    if (options.as_fits) {
        fits_make(d_image, path, status, options.fits_verbose);
        return;
    }
    if (path.size() > OUTPUT_PATH_LIMIT) {
        gui_error(format_message("jpeg_make: output file name is longer than %zu characters: %s\n",
                                 OUTPUT_PATH_LIMIT, path.c_str()));
        status = 1;
        return;
    }
    // The three pixel arrays are walked in step, so all three need the S size.
    if (!has_pixels(s_image) || !has_pixels(t_image) || !has_pixels(d_image)) {
        gui_error(format_message("jpeg_make: image has no pixels to write\n"));
        status = 1;
        return;
    }
    if (!same_size(t_image, s_image) || !same_size(d_image, s_image)) {
        gui_error(format_message(
            "jpeg_make: T, S and D images must have the same size (T %d x %d, S %d x %d, D %d x %d)\n",
            t_image.width, t_image.height, s_image.width, s_image.height, d_image.width, d_image.height));
        status = 1;
        return;
    }

    const row_painter painter(t_image, s_image, d_image, options, marker_x, marker_y);
    write_jpeg_file(path, s_image.width, s_image.height,
                    [&painter](int y, unsigned char* row) { painter.paint(y, row); }, status);
}

void jpeg_write_picture(const rgb_picture& picture, const std::string& path, int& status) {
    if (path.size() > OUTPUT_PATH_LIMIT) {
        gui_error(format_message("jpeg_make: output file name is longer than %zu characters: %s\n",
                                 OUTPUT_PATH_LIMIT, path.c_str()));
        status = 1;
        return;
    }
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        gui_error(format_message("jpeg_make: image has no pixels to write\n"));
        status = 1;
        return;
    }
    write_jpeg_file(path, picture.width, picture.height,
                    [&picture](int y, unsigned char* row) {
                        for (int x = 0; x < picture.width; ++x) {
                            const std::uint32_t pixel = picture.at(x, y);
                            row[3 * x] = static_cast<unsigned char>(pixel >> 16);
                            row[3 * x + 1] = static_cast<unsigned char>(pixel >> 8);
                            row[3 * x + 2] = static_cast<unsigned char>(pixel);
                        }
                    },
                    status);
}
