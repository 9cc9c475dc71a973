// SPDX-License-Identifier: GPL-3.0-or-later
// import_camera_raw: a camera's raw frame into an image record, through LibRaw.
#include "image/import_statistics.h"
#include "image/raw_import.h"

#include <libraw/libraw.h>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "core/log.h"
#include "image/colour_luminance.h"
#include "image/date_codes.h"
#include "image/value_mapping.h"
#include "platform/large_buffer.h"
#include "platform/memory_budget.h"
#include "platform/regular_file.h"

namespace {

// What LibRaw reports through its handlers (it would print it on standard
// error): the first damaged place or failed allocation.
struct raw_messages {
    // Empty as long as nothing was reported; read_raw takes any text here as a failed read.
    std::string first;
};

// Keeps the first report only, since later ones often follow from the same damage. LibRaw gives a
// negative offset when the file ended, else the place of the damage.
void keep_data_error(void* data, const char*, const int offset) {
    auto& messages = *static_cast<raw_messages*>(data);
    if (!messages.first.empty()) return;
    char text[96];
    if (offset < 0) {
        std::snprintf(text, sizeof text, "the raw data ends early");
    } else {
        std::snprintf(text, sizeof text, "the raw data is damaged at byte %d", offset);
    }
    messages.first = text;
}

// Shares first with keep_data_error, so whichever report comes first is the one shown.
void keep_memory_error(void* data, const char*, const char* where) {
    auto& messages = *static_cast<raw_messages*>(data);
    if (messages.first.empty()) messages.first = std::string("out of memory in ") + (where ? where : "LibRaw");
}

// The processor with the handlers set and the file opened (its metadata
// read). Null with the reason in why: the file system's words, or LibRaw's.
std::unique_ptr<LibRaw> open_raw(const std::string& path, raw_messages& messages, std::string& why) {
    // LibRaw opens the file itself; a FIFO would make it wait for ever.
    FILE* input = open_regular_for_reading(path, "rb", &why);
    // The file is opened here only as a test and closed again; LibRaw then opens it by its path.
    if (input == nullptr) return nullptr;
    std::fclose(input);
    auto raw = std::make_unique<LibRaw>();
    // Both handlers go in before open_file, so that damage met while reading the metadata is kept
    // too. LibRaw holds the address of messages, which must therefore outlive the processor:
    // callers declare it first.
    raw->set_dataerror_handler(keep_data_error, &messages);
    raw->set_memerror_handler(keep_memory_error, &messages);
    const int code = raw->open_file(path.c_str());
    if (code != LIBRAW_SUCCESS) {
        why = libraw_strerror(code);
        return nullptr;
    }
    return raw;
}

// True for a colour filter pattern that repeats every 2 x 2 pixels (LibRaw's
// 8 rows x 2 columns code with its first two rows repeated), which the
// full-size luminance leaves no trace of.
bool two_by_two_mosaic(unsigned filters) {
    // The low byte describes one 2 x 2 cell and must fill all four bytes: 0x94949494 passes, as
    // 0x94 * 0x01010101 gives it back. 0 means no mosaic; 1 and 9 are LibRaw's codes for larger
    // patterns.
    return filters > 1 && filters != 9 && filters == (filters & 0xffu) * 0x01010101u;
}

// The visible part of the raw mosaic as values; empty when the sizes do not
// fit the raw buffer.
unfilled_vector<float> visible_mosaic(const LibRaw& raw) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    // LibRaw gives the pitch in bytes; the row arithmetic below counts samples. It may exceed
    // raw_width when rows are padded.
    const std::size_t pitch = sizes.raw_pitch / sizeof(ushort);
    // These tests keep every read of the loop below inside the raw rows: margin plus visible size
    // must fit both ways, and a row must be at least raw_width samples long.
    if (std::size_t(sizes.top_margin) + sizes.height > sizes.raw_height ||
        std::size_t(sizes.left_margin) + sizes.width > sizes.raw_width || pitch < sizes.raw_width) {
        return {};
    }
    unfilled_vector<float> values;
    assign_large(values, std::size_t(sizes.width) * sizes.height, 0.0f);
    for (std::size_t y = 0; y < sizes.height; ++y) {
        // Skips the margins: with 16 rows above, 8 columns to the left and a pitch of 6000, the
        // first visible sample is number 16 * 6000 + 8 = 96008.
        const ushort* row = raw.imgdata.rawdata.raw_image + (y + sizes.top_margin) * pitch + sizes.left_margin;
        float* out = values.data() + y * sizes.width;
        for (std::size_t x = 0; x < sizes.width; ++x) out[x] = row[x];
    }
    return values;
}

// The picture is allocated by LibRaw, so it has to be released by LibRaw and not by delete.
struct processed_closer {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// A sensor that is no 2 x 2 mosaic: LibRaw's linear interpolation in the
// camera's own colours, at 16 bits and without gamma, brightening, white
// balance or turning, as the mean of its colours. Gives the size it made.
unfilled_vector<float> processed_luminance(LibRaw& raw, int& width, int& height, int& code) {
    // dcraw_process reads these settings, so all of them are set before it runs. Gamma 1 and 1 is
    // a straight line, and user_qual 0 chooses the linear interpolation.
    libraw_output_params_t& params = raw.imgdata.params;
    params.output_bps = 16;
    params.gamm[0] = 1.0;
    params.gamm[1] = 1.0;
    params.no_auto_bright = 1;
    params.use_camera_wb = 0;
    params.use_auto_wb = 0;
    params.output_color = 0;
    params.user_qual = 0;
    params.user_flip = 0;
    params.half_size = 0;
    code = raw.dcraw_process();
    if (code != LIBRAW_SUCCESS) return {};
    // A failure here is told through code, which the caller turns into words; the picture is
    // released on every return.
    std::unique_ptr<libraw_processed_image_t, processed_closer> image(raw.dcraw_make_mem_image(&code));
    if (!image || code != LIBRAW_SUCCESS) return {};
    // The loop below reads interleaved 16-bit samples, so any other form is turned away. code
    // still says success at this point and needs an error for the caller's message.
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 || image->colors < 1) {
        code = LIBRAW_UNSUPPORTED_THUMBNAIL;
        return {};
    }
    width = image->width;
    height = image->height;
    const std::size_t count = std::size_t(width) * height;
    const int colours = image->colors;
    // Three or more colours give the mean of the first three; one or two give the first sample
    // alone. The step between pixels stays colours, so a fourth sample is skipped: 300, 600, 900
    // and a fourth give 600.
    const int used = colours >= 3 ? 3 : 1;
    unfilled_vector<float> values(count);  // every one written below
    const auto* samples = reinterpret_cast<const ushort*>(image->data);
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0.0;
        for (int c = 0; c < used; ++c) sum += samples[i * colours + c];
        values[i] = static_cast<float>(sum / used);
    }
    return values;
}

void report_failure(const std::string& path, const std::string& why) {
    gui_error(format_message("import_camera_raw: Cannot read the raw frame of %s: %s. Fatal error.\n", path.c_str(),
                             why.c_str()));
}

// Checks the size and the memory before unpacking, then turns the samples into values by one of
// two ways and maps them to pixels. Each failure is reported here before null is returned, so the
// caller adds no message.
image_ptr read_raw(LibRaw& raw, const std::string& path, raw_messages& messages, const import_settings& settings) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    if (settings.verbose) {
        gui_log(format_message("Camera raw: %s %s, %u x %u visible of %u x %u.\n", raw.imgdata.idata.make,
                               raw.imgdata.idata.model, sizes.width, sizes.height, sizes.raw_width, sizes.raw_height));
    }
    // Widened before multiplying, so the count cannot overflow an int.
    const std::int64_t pixel_count = std::int64_t(sizes.width) * sizes.height;
    if (pixel_count < 1) {
        report_failure(path, "the frame has no pixels");
        return nullptr;
    }
    memory_reservation reservation;
    // Held before unpack, so a frame too large is refused before it is decoded. Besides the
    // alignment's share it counts four floats a pixel for the value buffers and two bytes for each
    // raw sample, margins included: 6000 x 4000 with no margins takes 384 MB and 48 MB.
    const std::string shortfall = reservation.hold_at_least(
        pixel_count * (ALIGNMENT_BYTES_PER_PIXEL + 4 * sizeof(float)) + 2 * std::int64_t(sizes.raw_width) * sizes.raw_height);
    if (!shortfall.empty()) {
        gui_error(format_message("import_camera_raw: Not enough memory for the %u x %u frame of %s (%s). Fatal error.\n",
                                 sizes.width, sizes.height, path.c_str(), shortfall.c_str()));
        return nullptr;
    }
    int code = raw.unpack();
    if (code != LIBRAW_SUCCESS) {
        report_failure(path, libraw_strerror(code));
        return nullptr;
    }
    // A success code is not enough: LibRaw can report damaged data through the handler alone and
    // carry on.
    if (!messages.first.empty()) {
        report_failure(path, messages.first);
        return nullptr;
    }

    const unsigned filters = raw.imgdata.idata.filters;
    const bool has_mosaic = raw.imgdata.rawdata.raw_image != nullptr;
    int width = sizes.width;
    int height = sizes.height;
    unfilled_vector<float> values;
    // The raw samples are used directly for a 2 x 2 mosaic or a single-colour sensor. Everything
    // else, including a frame without a mosaic buffer, goes through LibRaw's interpolation.
    if (has_mosaic && (two_by_two_mosaic(filters) || (filters == 0 && raw.imgdata.idata.colors == 1))) {
        values = visible_mosaic(raw);
        if (values.empty()) {
            report_failure(path, "its visible area lies outside its raw data");
            return nullptr;
        }
        // A monochrome frame has no cells to combine and keeps its values.
        if (filters != 0) {
            values = mosaic_luminance(values, width, height);
            if (settings.verbose) gui_log("Bayer mosaic: the luminance of its 2 x 2 cells, at full size.\n");
        }
    } else {
        // width and height are replaced by the size LibRaw made, which may differ from sizes; the
        // record below must be created from them.
        values = processed_luminance(raw, width, height, code);
        if (values.empty()) {
            report_failure(path, libraw_strerror(code));
            return nullptr;
        }
        if (settings.verbose) gui_log("Raw frame interpolated by LibRaw: the mean of its colours.\n");
    }
    // Looked at again because interpolation may have reported trouble after the first check.
    if (!messages.first.empty()) {
        report_failure(path, messages.first);
        return nullptr;
    }
    image_ptr image = image_create(width, height, BLANK_VALUE);
    if (!image) {
        gui_error(format_message("import_camera_raw: Cannot allocate memory for %d x %d pixels. Fatal error.\n", width,
                                 height));
        return nullptr;
    }
    clock_time_codes(raw.imgdata.other.timestamp, image->date_code, image->time_code);
    // The second argument says that the values come from whole numbers, as import_tiff says for
    // integer samples.
    const value_mapping mapping = value_mapping_of(values, true);
    map_values(mapping, values, image->pixels);
    if (settings.verbose) gui_log(value_mapping_report(mapping).c_str());
    // Moved only after the mapping has read the values, since the move takes them away.
    if (settings.keep_file_values) image->file_values = std::move(values);
    return image;
}

}  // namespace

image_ptr import_camera_raw(const char* path_text, const import_settings& settings) {
    const std::string path = path_text == nullptr ? "" : path_text;
    raw_messages messages;
    std::string why;
    image_ptr image;
    // The processor lives only inside this block, so its raw buffers are freed before the
    // statistics are made. An allocation that throws anywhere in opening or reading ends in the
    // handler below.
    try {
        std::unique_ptr<LibRaw> raw = open_raw(path, messages, why);
        if (!raw) {
            report_failure(path, why);
            return nullptr;
        }
        image = read_raw(*raw, path, messages, settings);
    } catch (const std::bad_alloc&) {
        gui_error(format_message("import_camera_raw: Cannot allocate memory for the frame of %s. Fatal error.\n",
                                 path.c_str()));
        return nullptr;
    }
    // read_raw has already said why.
    if (!image) return nullptr;
    imported_statistics(*image, settings.verbose);
    return image;
}

// Opens the file without unpacking it, as the metadata holds the clock. Both codes are set to -1
// first, so they are defined on failure too.
bool camera_raw_date_peek(const std::string& path, std::int32_t& date_code, std::int32_t& time_code) {
    date_code = -1;
    time_code = -1;
    raw_messages messages;
    std::string why;
    std::unique_ptr<LibRaw> raw;
    try {
        raw = open_raw(path, messages, why);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!raw) return false;
    clock_time_codes(raw->imgdata.other.timestamp, date_code, time_code);
    return true;
}
