// SPDX-License-Identifier: GPL-3.0-or-later
// import_jpeg: a JPEG picture into an image record, each pixel the mean of
// its colour components.
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "core/log.h"
#include "image/import.h"
#include "platform/regular_file.h"

namespace {

// The library's standard error manager, except that a fatal error returns
// control to jpeg_guarded instead of ending the program, and that warnings
// (a file that ends early, corrupt data the library papers over) are kept
// rather than printed: a picture the library had to make up in part is
// refused like a broken one.
struct jpeg_error_trap {
    jpeg_error_mgr manager;  // first member: the library hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];  // room for the words added to a warning
    char first_warning[JMSG_LENGTH_MAX];
};

void jpeg_trap_emit_message(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    auto* trap = reinterpret_cast<jpeg_error_trap*>(info->err);
    if (info->err->num_warnings == 0) (*info->err->format_message)(info, trap->first_warning);
    ++info->err->num_warnings;
}

[[noreturn]] void jpeg_trap_error_exit(j_common_ptr info) {
    auto* trap = reinterpret_cast<jpeg_error_trap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->jump, 1);
}

// Runs one group of library calls. A library error comes back here as false,
// with its text in trap.message. The jump skips the step's frame, so a step
// holds no object with a destructor.
template <typename Step>
bool jpeg_guarded(jpeg_error_trap& trap, Step step) {
    if (setjmp(trap.jump) != 0) return false;
    step();
    return true;
}

// The mean of each pixel's components with the fraction dropped, clamped to
// the valid range (black becomes 1).
void convert_row(const JSAMPLE* samples, int width, int components, std::int32_t* out) {
    const double divisor = components;
    for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int c = 0; c < components; ++c) sum += *samples++;
        const auto value = static_cast<std::int32_t>(sum / divisor);
        out[x] = value < PIXEL_VALID_MIN ? PIXEL_VALID_MIN : value > PIXEL_VALID_MAX ? PIXEL_VALID_MAX : value;
    }
}

long long file_size(FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// A Huffman-coded picture spends at least one bit on every 8 x 8 block of a
// component. A file too short for that, even for the component with the
// fewest blocks, announces a picture it does not hold: the library would make
// up the missing part, and a header of a few hundred bytes could have us
// allocate and decode gigabytes of filler. Arithmetic coding can spend less,
// so its pictures are not judged.
bool file_can_hold_picture(const jpeg_decompress_struct& info, FILE* file) {
    if (info.arith_code || info.num_components < 1 || info.comp_info == nullptr) return true;
    const long long size = file_size(file);
    if (size < 0) return true;
    int max_h = 1;
    int max_v = 1;
    for (int c = 0; c < info.num_components; ++c) {
        max_h = std::max(max_h, info.comp_info[c].h_samp_factor);
        max_v = std::max(max_v, info.comp_info[c].v_samp_factor);
    }
    long long fewest = -1;
    for (int c = 0; c < info.num_components; ++c) {
        const long long columns = (info.image_width * static_cast<long long>(info.comp_info[c].h_samp_factor) +
                                   max_h - 1) / max_h;
        const long long rows = (info.image_height * static_cast<long long>(info.comp_info[c].v_samp_factor) +
                                max_v - 1) / max_v;
        const long long blocks = ((columns + 7) / 8) * ((rows + 7) / 8);
        fewest = fewest < 0 ? blocks : std::min(fewest, blocks);
    }
    return size * 8 >= fewest;
}

}  // namespace

image_ptr import_jpeg(const char* path) {
    if (path == nullptr) path = "";
    std::string why;
    FILE* input = open_regular_for_reading(path, "rb", &why);
    if (input == nullptr) {
        gui_error(format_message("ERROR: Cannot open input file %s\n  (file %s: %s)\n", path, path, why.c_str()));
        return nullptr;
    }

    jpeg_decompress_struct info{};
    jpeg_error_trap trap{};
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = jpeg_trap_error_exit;
    trap.manager.emit_message = jpeg_trap_emit_message;

    bool too_short = false;
    bool decoded = jpeg_guarded(trap, [&] {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, input);
        jpeg_read_header(&info, TRUE);
        too_short = !file_can_hold_picture(info, input);
        if (!too_short) jpeg_start_decompress(&info);
    });
    if (decoded && too_short) {
        std::snprintf(trap.message, sizeof trap.message, "File of %lld bytes cannot hold a %u x %u picture",
                      file_size(input), info.image_width, info.image_height);
        decoded = false;
    }

    image_ptr image;
    bool allocated = true;
    if (decoded) {
        const int width = static_cast<int>(info.output_width);
        const int height = static_cast<int>(info.output_height);
        image = image_create(width, height, BLANK_VALUE);
        if (!image) {
            allocated = false;
            gui_error(format_message("import_jpeg: Cannot allocate memory for %d x %d pixels of %s. Fatal error.\n",
                                     width, height, path));
        }
    }

    if (decoded && allocated) {
        std::int32_t* pixels = image->pixels.data();
        decoded = jpeg_guarded(trap, [&] {
            const int width = static_cast<int>(info.output_width);
            const int components = info.output_components;
            JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                       info.output_width * static_cast<JDIMENSION>(components), 1);
            while (info.output_scanline < info.output_height) {
                std::int32_t* out = pixels + static_cast<std::size_t>(info.output_scanline) * width;
                if (jpeg_read_scanlines(&info, row, 1) != 1) break;  // then finishing reports the short picture
                convert_row(row[0], width, components, out);
            }
            jpeg_finish_decompress(&info);
        });
        if (decoded && trap.manager.num_warnings > 0) {
            std::snprintf(trap.message, sizeof trap.message, "%s (the file is cut short or damaged)",
                          trap.first_warning);
            decoded = false;
        }
    }

    jpeg_destroy_decompress(&info);
    std::fclose(input);
    if (!decoded) {
        gui_error(format_message("import_jpeg: Cannot decode %s: %s. Fatal error.\n", path, trap.message));
        return nullptr;
    }
    if (!allocated) return nullptr;
    image->clip_level = 255;  // 8 bits a channel
    image_statistics(*image);
    return image;
}
