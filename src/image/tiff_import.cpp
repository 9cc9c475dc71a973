// SPDX-License-Identifier: GPL-3.0-or-later
// import_tiff: a TIFF image into an image record.
#include "image/import_statistics.h"
#include "image/tiff_import.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/log.h"
#include "image/colour_luminance.h"
#include "image/date_codes.h"
#include "image/tiff_plain_strips.h"
#include "image/value_mapping.h"
#include "platform/large_buffer.h"
#include "platform/memory_budget.h"
#include "platform/regular_file.h"

namespace {

// What libtiff says about one file, kept instead of printed: the first error
// (the reason a read fails) and the first warning with the count of them.
struct tiff_messages {
    std::string path;
    std::string first_error;
    std::string first_warning;
    int warnings = 0;
};

// libtiff names the file itself as the module of many messages; the path is
// said once already.
std::string message_text(const tiff_messages& messages, const char* module, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (module == nullptr || *module == '\0' || messages.path == module) return text;
    return std::string(module) + ": " + text;
}

int keep_error(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto& messages = *static_cast<tiff_messages*>(user);
    if (messages.first_error.empty()) messages.first_error = message_text(messages, module, format, arguments);
    return 1;  // handled: nothing reaches standard error
}

int keep_warning(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto& messages = *static_cast<tiff_messages*>(user);
    if (messages.warnings++ == 0) messages.first_warning = message_text(messages, module, format, arguments);
    return 1;
}

struct tiff_closer {
    void operator()(TIFF* file) const { TIFFClose(file); }
};
using tiff_ptr = std::unique_ptr<TIFF, tiff_closer>;

// Opens path (a regular file only: a FIFO would block) for libtiff with the
// message keepers, without mapping it into memory (a file cut short while it
// is read would end the program). Null with the reason in why.
tiff_ptr open_tiff(const std::string& path, tiff_messages& messages, std::string& why) {
    FILE* input = open_regular_for_reading(path, "rb", &why);
    if (input == nullptr) return nullptr;
    const int descriptor = dup(fileno(input));
    std::fclose(input);
    if (descriptor < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    messages.path = path;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, keep_warning, &messages);
    TIFF* file = TIFFFdOpenExt(descriptor, path.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (file == nullptr) {
        close(descriptor);
        why = messages.first_error.empty() ? "not a TIFF file" : messages.first_error;
    }
    return tiff_ptr(file);
}

// The first image's layout as the tags give it.
struct tiff_layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits = 1;                     // a sample
    int format = SAMPLEFORMAT_UINT;   // of a sample
    int samples = 1;                  // a pixel, extra samples (alpha) included
    int colours = 1;                  // samples that hold light: 1 grey, 3 red, green and blue
    int photometric = PHOTOMETRIC_MINISBLACK;
    bool separate = false;            // one plane a sample
    bool tiled = false;
    int compression = COMPRESSION_NONE;
};

tiff_layout layout_of(TIFF* file) {
    tiff_layout layout;
    std::uint16_t value = 0;
    TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(file, TIFFTAG_IMAGELENGTH, &layout.height);
    if (TIFFGetFieldDefaulted(file, TIFFTAG_BITSPERSAMPLE, &value)) layout.bits = value;
    if (TIFFGetFieldDefaulted(file, TIFFTAG_SAMPLEFORMAT, &value)) layout.format = value;
    if (TIFFGetFieldDefaulted(file, TIFFTAG_SAMPLESPERPIXEL, &value)) layout.samples = value;
    if (TIFFGetFieldDefaulted(file, TIFFTAG_PLANARCONFIG, &value)) layout.separate = value == PLANARCONFIG_SEPARATE;
    if (TIFFGetFieldDefaulted(file, TIFFTAG_COMPRESSION, &value)) layout.compression = value;
    if (TIFFGetField(file, TIFFTAG_PHOTOMETRIC, &value)) {
        layout.photometric = value;
    } else {
        layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // A JPEG-compressed YCbCr image is handed over as RGB by libtiff itself.
    if (layout.photometric == PHOTOMETRIC_YCBCR && layout.compression == COMPRESSION_JPEG && layout.bits == 8 &&
        TIFFSetField(file, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
        layout.photometric = PHOTOMETRIC_RGB;
    }
    layout.colours = layout.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    layout.tiled = TIFFIsTiled(file) != 0;
    return layout;
}

// True when the samples are read one by one (grey or RGB of 8, 16 or 32-bit
// integers, or 32 or 64-bit floats); any other form goes through libtiff's
// 8-bit RGBA reading.
bool read_by_samples(const tiff_layout& layout) {
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = layout.photometric == PHOTOMETRIC_RGB && layout.samples >= 3;
    if (!grey && !rgb) return false;
    if (layout.format == SAMPLEFORMAT_UINT || layout.format == SAMPLEFORMAT_INT) {
        return layout.bits == 8 || layout.bits == 16 || layout.bits == 32;
    }
    return layout.format == SAMPLEFORMAT_IEEEFP && (layout.bits == 32 || layout.bits == 64);
}

// 8- and 16-bit unsigned grey: the values are the pixels.
bool read_as_they_are(const tiff_layout& layout) {
    return read_by_samples(layout) && layout.colours == 1 && layout.format == SAMPLEFORMAT_UINT && layout.bits <= 16;
}

// The most that a codec may pack an image's bytes into one stored byte:
// none for raw data, 128 bytes into 2 for PackBits; the others (LZW,
// Deflate, JPEG and the rest) stay far below this on any image with noise.
// An image that claims more is refused before its memory is taken: a few
// bytes could otherwise claim gigabytes.
double most_packed(int compression) {
    if (compression == COMPRESSION_NONE) return 1.0;
    if (compression == COMPRESSION_PACKBITS) return 64.0;
    return 4096.0;
}

// The bytes the image's strips or tiles hold in the file, at most the
// file's size.
std::uint64_t stored_bytes(TIFF* file) {
    std::uint64_t total = 0;
    const std::uint32_t count = TIFFIsTiled(file) ? TIFFNumberOfTiles(file) : TIFFNumberOfStrips(file);
    for (std::uint32_t i = 0; i < count; ++i) total += TIFFGetStrileByteCount(file, i);
    struct stat status {};
    if (fstat(TIFFFileno(file), &status) == 0) total = std::min<std::uint64_t>(total, status.st_size);
    return total;
}

// A sample of type T at bytes (any alignment).
template <class T>
double sample_at(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return static_cast<double>(value);
}

// What one sample of the layout's type reads as.
using sample_reader = double (*)(const unsigned char*);

sample_reader reader_of(const tiff_layout& layout) {
    if (layout.format == SAMPLEFORMAT_IEEEFP) return layout.bits == 32 ? sample_at<float> : sample_at<double>;
    const bool is_signed = layout.format == SAMPLEFORMAT_INT;
    if (layout.bits == 8) return is_signed ? sample_at<std::int8_t> : sample_at<std::uint8_t>;
    if (layout.bits == 16) return is_signed ? sample_at<std::int16_t> : sample_at<std::uint16_t>;
    return is_signed ? sample_at<std::int32_t> : sample_at<std::uint32_t>;
}

// Where decoded samples go: sample channel (0 grey or red, 1 green, 2 blue)
// of pixel index. Rows may come from several threads at once, each row once.
struct sample_sink {
    virtual ~sample_sink() = default;
    // One row piece of count pixels, each step bytes after the one before.
    virtual void put(int channel, std::size_t index, const unsigned char* bytes, std::size_t count,
                     std::size_t step) = 0;
};

// 8- or 16-bit unsigned grey straight into the pixels: 0 is blank, as in a
// FITS image; an inverted grey (0 white) is turned round first.
struct pixel_sink final : sample_sink {
    std::int32_t* pixels;
    int bits;
    bool inverted;
    void put(int, std::size_t index, const unsigned char* bytes, std::size_t count, std::size_t step) override {
        const std::int32_t top = (1 << bits) - 1;
        for (std::size_t i = 0; i < count; ++i, bytes += step) {
            std::int32_t value = bits == 8 ? *bytes : static_cast<std::int32_t>(sample_at<std::uint16_t>(bytes));
            if (inverted) value = top - value;
            pixels[index + i] = pixel_is_valid(value) ? value : BLANK_VALUE;
        }
    }
};

// Any sample type into float planes, one a channel.
struct value_sink final : sample_sink {
    float* values;
    std::size_t plane_pixels;
    sample_reader read;
    bool inverted;        // an inverted grey: each value read as top less the value
    double top;
    void put(int channel, std::size_t index, const unsigned char* bytes, std::size_t count,
             std::size_t step) override {
        float* out = values + channel * plane_pixels + index;
        for (std::size_t i = 0; i < count; ++i, bytes += step) {
            const double value = read(bytes);
            out[i] = static_cast<float>(inverted ? top - value : value);
        }
    }
};

// Hands every sample of the used channels to sink: uncompressed strips
// straight from the file, rows side by side (image/tiff_plain_strips.h),
// anything else (or a file shorter than its strips say) strip by strip or
// tile by tile through libtiff. False when libtiff cannot decode one (its
// words are in messages) or one holds fewer bytes than it must.
bool decode_samples(TIFF* file, const tiff_layout& layout, sample_sink& sink, std::string& why) {
    const std::size_t sample_bytes = static_cast<std::size_t>(layout.bits / 8);
    const int block_samples = layout.separate ? 1 : layout.samples;  // samples a pixel in one strip or tile
    const std::size_t pixel_bytes = sample_bytes * block_samples;
    const int planes = layout.separate ? layout.colours : 1;
    std::uint32_t block_width = layout.width;
    std::uint32_t block_height = 0;
    if (layout.tiled) {
        TIFFGetField(file, TIFFTAG_TILEWIDTH, &block_width);
        TIFFGetField(file, TIFFTAG_TILELENGTH, &block_height);
    } else {
        TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &block_height);
        block_height = std::min(std::max<std::uint32_t>(block_height, 1), layout.height);
    }
    if (block_width == 0 || block_height == 0) {
        why = "its tiles have no size";
        return false;
    }
    const tmsize_t block_size = layout.tiled ? TIFFTileSize(file) : TIFFStripSize(file);
    const std::size_t row_bytes = pixel_bytes * block_width;
    if (block_size <= 0 || static_cast<std::uint64_t>(block_size) < row_bytes * std::uint64_t(block_height)) {
        why = "its strips or tiles are smaller than their rows";
        return false;
    }
    // One strip's or tile's rows of one plane to the sink.
    const auto put_rows = [&](int plane, std::uint32_t y0, std::uint32_t x0, const unsigned char* data,
                              std::uint32_t rows, std::uint32_t columns) {
        for (std::uint32_t row = 0; row < rows; ++row) {
            const std::size_t index = (std::size_t(y0) + row) * layout.width + x0;
            const unsigned char* bytes = data + row * row_bytes;
            for (int channel = (layout.separate ? plane : 0); channel < (layout.separate ? plane + 1 : layout.colours); ++channel) {
                sink.put(channel, index, bytes + (layout.separate ? 0 : channel * sample_bytes), columns, pixel_bytes);
            }
        }
    };
    plain_strips strips;
    if (plain_strip_layout(file, planes, row_bytes, sample_bytes, strips) &&
        read_plain_strips(TIFFFileno(file), strips, [&](int plane, std::uint32_t row, const unsigned char* bytes,
                                                        std::uint32_t rows) {
            put_rows(plane, row, 0, bytes, rows, layout.width);
        })) {
        return true;
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(block_size));
    for (int plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y0 = 0; y0 < layout.height; y0 += block_height) {
            for (std::uint32_t x0 = 0; x0 < layout.width; x0 += block_width) {
                const tmsize_t got =
                    layout.tiled
                        ? TIFFReadEncodedTile(file, TIFFComputeTile(file, x0, y0, 0, plane), block.data(), block_size)
                        : TIFFReadEncodedStrip(file, TIFFComputeStrip(file, y0, plane), block.data(), block_size);
                const std::uint32_t rows = std::min(block_height, layout.height - y0);
                const std::uint32_t columns = std::min(block_width, layout.width - x0);
                if (got < 0) return false;
                // The last strip may end after its last row; a tile never does.
                const std::uint64_t needed = layout.tiled ? row_bytes * std::uint64_t(block_height)
                                                          : row_bytes * std::uint64_t(rows - 1) + pixel_bytes * columns;
                if (static_cast<std::uint64_t>(got) < needed) {
                    why = "a strip or tile holds fewer bytes than its pixels need";
                    return false;
                }
                put_rows(plane, y0, x0, block.data(), rows, columns);
                if (!layout.tiled) break;
            }
        }
    }
    return true;
}

// Any other form through libtiff's RGBA reading: the red, green and blue
// planes, 0 to 255, row 0 the first row of the file.
bool decode_rgba(TIFF* file, const tiff_layout& layout, unfilled_vector<float>& values) {
    const std::size_t pixels = std::size_t(layout.width) * layout.height;
    std::vector<std::uint32_t> raster(pixels);
    if (!TIFFReadRGBAImageOriented(file, layout.width, layout.height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        return false;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        values[i] = static_cast<float>(TIFFGetR(raster[i]));
        values[pixels + i] = static_cast<float>(TIFFGetG(raster[i]));
        values[2 * pixels + i] = static_cast<float>(TIFFGetB(raster[i]));
    }
    return true;
}

std::string describe(const tiff_layout& layout, bool by_samples) {
    const char* kind = layout.format == SAMPLEFORMAT_IEEEFP ? "float"
                       : layout.format == SAMPLEFORMAT_INT ? "signed integer"
                                                            : "integer";
    char text[200];
    if (by_samples) {
        std::snprintf(text, sizeof text, "TIFF image: %u x %u, %d-bit %s, %s, in %s.\n", layout.width, layout.height,
                      layout.bits, kind, layout.colours == 3 ? "RGB" : "grey", layout.tiled ? "tiles" : "strips");
    } else {
        std::snprintf(text, sizeof text, "TIFF image: %u x %u, %d-bit samples of photometric %d, read as 8-bit RGB.\n",
                      layout.width, layout.height, layout.bits, layout.photometric);
    }
    return text;
}

// The failure message of a file that cannot be decoded.
void report_undecodable(const std::string& path, const std::string& why) {
    gui_error(format_message("import_tiff: Cannot decode %s: %s. Fatal error.\n", path.c_str(), why.c_str()));
}

void log_warnings(const tiff_messages& messages, const import_settings& settings) {
    if (!settings.warnings || messages.warnings == 0) return;
    if (messages.warnings == 1) {
        gui_log(format_message("*** WARNING: TIFF file %s: %s ***\n", messages.path.c_str(),
                               messages.first_warning.c_str()));
    } else {
        gui_log(format_message("*** WARNING: TIFF file %s: %s (and %d more warnings) ***\n", messages.path.c_str(),
                               messages.first_warning.c_str(), messages.warnings - 1));
    }
}

// The image, its pixels made from values counted into histogram as they are
// made (left empty for pixels read as they are).
image_ptr read_image(TIFF* file, const std::string& path, tiff_messages& messages, const import_settings& settings,
                     std::vector<std::uint32_t>& histogram) {
    const tiff_layout layout = layout_of(file);
    const bool by_samples = read_by_samples(layout);
    if (settings.verbose) gui_log(describe(layout, by_samples).c_str());
    if (layout.width < 1 || layout.height < 1) {
        report_undecodable(path, "the image has no pixels");
        return nullptr;
    }
    const std::int64_t pixel_count = std::int64_t(layout.width) * layout.height;
    if (layout.width > INT32_MAX || layout.height > INT32_MAX || pixel_count > IMAGE_MAX_PIXELS) {
        gui_error(format_message("import_tiff: Image size {%u,%u} is too large. Fatal error.\n", layout.width,
                                 layout.height));
        return nullptr;
    }
    char emsg[1024] = "";
    if (!by_samples && !TIFFRGBAImageOK(file, emsg)) {
        report_undecodable(path, emsg);
        return nullptr;
    }
    const int channels = by_samples ? layout.colours : 3;
    const std::uint64_t sample_bytes = by_samples ? std::max(layout.bits / 8, 1) : 1;
    const double decoded = double(pixel_count) * sample_bytes * (by_samples && !layout.separate ? layout.samples : channels);
    const std::uint64_t stored = stored_bytes(file);
    if (decoded > most_packed(layout.compression) * double(stored)) {
        report_undecodable(path, format_message("its %llu bytes of image data cannot hold a %u x %u image",
                                                static_cast<unsigned long long>(stored), layout.width, layout.height));
        return nullptr;
    }

    const bool as_they_are = read_as_they_are(layout);
    const std::int64_t value_bytes = as_they_are ? 0 : 3 * sizeof(float) + 4 * channels;
    memory_reservation reservation;
    const std::string shortfall = reservation.hold_at_least(pixel_count * (ALIGNMENT_BYTES_PER_PIXEL + value_bytes));
    if (!shortfall.empty()) {
        gui_error(format_message("import_tiff: Not enough memory for the %u x %u image of %s (%s). Fatal error.\n",
                                 layout.width, layout.height, path.c_str(), shortfall.c_str()));
        return nullptr;
    }
    image_ptr image = image_create(static_cast<int>(layout.width), static_cast<int>(layout.height), BLANK_VALUE);
    if (!image) {
        gui_error(format_message("import_tiff: Cannot allocate memory for %u x %u pixels. Fatal error.\n",
                                 layout.width, layout.height));
        return nullptr;
    }
    char* date_time = nullptr;
    if (TIFFGetField(file, TIFFTAG_DATETIME, &date_time) && date_time != nullptr) {
        if (settings.verbose) gui_log(format_message("DateTime=\"%s\"\n", date_time));
        tiff_date_time_codes(date_time, image->date_code, image->time_code);
    }

    std::string why;
    const bool inverted = layout.photometric == PHOTOMETRIC_MINISWHITE;
    if (as_they_are) {
        pixel_sink sink;
        sink.pixels = image->pixels.data();
        sink.bits = layout.bits;
        sink.inverted = inverted;
        if (!decode_samples(file, layout, sink, why)) {
            report_undecodable(path, why.empty() ? messages.first_error : why);
            return nullptr;
        }
        if (layout.bits == 8) image->clip_level = 255;  // 8 bits a sample clip there
    } else {
        unfilled_vector<float> values;
        assign_large(values, static_cast<std::size_t>(pixel_count) * channels, 0.0f);
        bool decoded_all = false;
        if (by_samples) {
            value_sink sink;
            sink.values = values.data();
            sink.plane_pixels = static_cast<std::size_t>(pixel_count);
            sink.read = reader_of(layout);
            sink.inverted = inverted;
            sink.top = layout.format == SAMPLEFORMAT_UINT ? double((std::uint64_t(1) << layout.bits) - 1) : 0.0;
            decoded_all = decode_samples(file, layout, sink, why);
        } else {
            decoded_all = decode_rgba(file, layout, values);
        }
        if (!decoded_all) {
            report_undecodable(path, why.empty() ? messages.first_error : why);
            return nullptr;
        }
        if (channels == 3) {
            values = planes_luminance(values, static_cast<std::size_t>(pixel_count));
            if (settings.verbose) gui_log("Colour image: the mean of red, green and blue.\n");
        }
        const bool whole_numbers = !by_samples || layout.format != SAMPLEFORMAT_IEEEFP;
        const value_mapping mapping = value_mapping_of(values, whole_numbers);
        histogram = map_values_counted(mapping, values, image->pixels);
        if (settings.verbose) gui_log(value_mapping_report(mapping).c_str());
        // 8-bit colour taken as it is clips at 255, as an 8-bit grey does.
        const bool eight_bit = !by_samples || (layout.bits == 8 && layout.format == SAMPLEFORMAT_UINT);
        if (eight_bit && mapping.rule == value_rule::as_they_are) image->clip_level = 255;
        const bool pixels_say_all = mapping.rule == value_rule::as_they_are && whole_numbers && channels == 1;
        if (settings.keep_file_values && !pixels_say_all) image->file_values = std::move(values);
    }
    // A decoder that papered over damage has said so as an error.
    if (!messages.first_error.empty()) {
        report_undecodable(path, messages.first_error);
        return nullptr;
    }
    return image;
}

}  // namespace

image_ptr import_tiff(const char* path_text, const import_settings& settings) {
    const std::string path = path_text == nullptr ? "" : path_text;
    tiff_messages messages;
    std::string why;
    tiff_ptr file = open_tiff(path, messages, why);
    if (!file) {
        gui_error(format_message("import_tiff: Cannot open %s as a TIFF file: %s. Fatal error.\n", path.c_str(),
                                 why.c_str()));
        return nullptr;
    }
    image_ptr image;
    std::vector<std::uint32_t> histogram;
    try {
        image = read_image(file.get(), path, messages, settings, histogram);
    } catch (const std::bad_alloc&) {
        gui_error(format_message("import_tiff: Cannot allocate memory for the image of %s. Fatal error.\n",
                                 path.c_str()));
        return nullptr;
    }
    file.reset();
    log_warnings(messages, settings);
    if (!image) return nullptr;
    if (histogram.empty()) {
        imported_statistics(*image, settings.verbose);
    } else {
        imported_statistics(*image, settings.verbose, histogram);
    }
    return image;
}

bool tiff_date_peek(const std::string& path, std::int32_t& date_code, std::int32_t& time_code) {
    date_code = -1;
    time_code = -1;
    tiff_messages messages;
    std::string why;
    tiff_ptr file = open_tiff(path, messages, why);
    if (!file) return false;
    char* date_time = nullptr;
    if (TIFFGetField(file.get(), TIFFTAG_DATETIME, &date_time) && date_time != nullptr) {
        tiff_date_time_codes(date_time, date_code, time_code);
    }
    return true;
}
