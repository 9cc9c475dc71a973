// SPDX-License-Identifier: GPL-3.0-or-later
// import_fits: a FITS image (or, by its name, a JPEG, TIFF or camera raw
// file) into an image record.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "image/import_statistics.h"
#include "image/colour_luminance.h"
#include "image/date_codes.h"
#include "image/fits_open.h"
#include "image/fits_raw_values.h"
#include "image/gzip_fits_header.h"
#include "image/gzip_unpacked_size.h"
#include "image/image_path.h"
#include "image/import.h"
#include "image/raw_import.h"
#include "image/tiff_import.h"
#include "image/value_mapping.h"
#include "platform/isolated_call.h"
#include "platform/large_buffer.h"
#include "platform/memory_budget.h"
#include "platform/parallel_blocks.h"

namespace {

constexpr int KEY_VALUE_SIZE = 256;

// What the file values of an image read through its values add to the
// memory an alignment takes, a pixel: the values themselves and their copies
// in the template and the subject that the alignment works on.
constexpr std::int64_t FILE_VALUE_BYTES_PER_PIXEL = 3 * sizeof(float);

// A key that is missing or has no value is not a failure: its default is
// used and the status put back to 0. Any other failure stays in the status.
bool key_absent(int& status) {
    if (status != KEY_NO_EXIST && status != VALUE_UNDEFINED) return false;
    status = 0;
    return true;
}

void read_text_key(fitsfile* file, const char* key, char* value, int& status) {
    fits_read_key(file, TSTRING, key, value, nullptr, &status);
    if (key_absent(status)) std::strcpy(value, "[undefined]");
}

// The keys that only the verbose report shows.
void log_observation_keys(fitsfile* file, int& status) {
    char value[KEY_VALUE_SIZE] = "";
    read_text_key(file, "ORIGIN", value, status);
    gui_log(format_message("ORIGIN  =\"%s\"\n", value));
    read_text_key(file, "OBSERVER", value, status);
    gui_log(format_message("OBSERVER=\"%s\"\n", value));
    double exposure = 0.0;
    fits_read_key(file, TDOUBLE, "EXPTIME", &exposure, nullptr, &status);
    if (key_absent(status)) exposure = 0.0;
    gui_log(format_message("EXPTIME =%7f\n", exposure));
}

// False (with status END_OF_FILE) when the file is too short to hold the data
// its header announces, so that a lying header never makes us allocate
// gigabytes before the read fails. A tile-compressed image keeps its data in
// a table and is left to the read itself.
bool data_present(fitsfile* file, bool compressed, std::int64_t pixel_count, int bitpix, int& status) {
    if (compressed) return true;
    LONGLONG header_start = 0;
    LONGLONG data_start = 0;
    LONGLONG data_end = 0;
    if (fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status) != 0) return true;
    const LONGLONG bytes = static_cast<LONGLONG>(pixel_count) * (std::abs(bitpix) / 8);
    if (data_start + bytes <= file->Fptr->filesize) return true;
    status = END_OF_FILE;
    return false;
}

// One read of the whole array (every plane of a cube) as datatype (TINT or
// TFLOAT), with undefined pixels (NaN, Inf, BLANK) given the value undefined
// points to; CFITSIO applies the scaling and converts. Returns the CFITSIO
// status.
int read_values(fitsfile* file, std::int64_t pixel_count, int datatype, void* undefined, void* values) {
    long first_pixel[3] = {1, 1, 1};
    int any_undefined = 0;
    int status = 0;
    fits_read_pix(file, datatype, first_pixel, pixel_count, undefined, values, &any_undefined, &status);
    return status;
}

// The pixels as int, BLANK_VALUE where undefined.
int read_pixels(fitsfile* file, std::int64_t pixel_count, void* pixels) {
    std::int32_t undefined = BLANK_VALUE;
    return read_values(file, pixel_count, TINT, &undefined, pixels);
}

// The values as float, NaN where undefined.
int read_file_values(fitsfile* file, std::int64_t pixel_count, void* values) {
    float undefined = std::numeric_limits<float>::quiet_NaN();
    return read_values(file, pixel_count, TFLOAT, &undefined, values);
}

// CFITSIO's decompressors write past their buffers on damaged tiles or
// compression parameters (a wrong bytes-per-pixel count is enough), so a
// tile-compressed image is unpacked in a child process: a crash there ends
// only the child, and the read fails with DATA_DECOMPRESSION_ERR. When no
// child can be started, the image is read here. read is read_pixels or
// read_file_values, into the bytes at output.
template <class value, class Allocator>
int read_compressed(fitsfile* file, std::int64_t pixel_count, std::vector<value, Allocator>& output,
                    int (*read)(fitsfile*, std::int64_t, void*)) {
    int status = 0;
    switch (run_isolated(output.data(), output.size() * sizeof(value),
                         [&](void* into) { return read(file, pixel_count, into); }, status)) {
        case isolated_outcome::returned: return status;
        case isolated_outcome::crashed: return DATA_DECOMPRESSION_ERR;
        case isolated_outcome::not_run: break;
    }
    return read(file, pixel_count, output.data());
}

// Raw bytes a block of the direct 16-bit read converts at once.
constexpr std::size_t RAW_BYTES_PER_BLOCK = std::size_t(1) << 16;

// True when the values are whole numbers: an integer image whose scaling,
// if any, is by whole numbers.
bool holds_whole_numbers(fitsfile* file, int bitpix) {
    double scale = 1.0, offset = 0.0;
    return bitpix > 0 && read_scaling(file, scale, offset) && scale == std::floor(scale) &&
           offset == std::floor(offset);
}

// True when the image is 16-bit integers stored plainly in the file at path,
// read as they are or offset by BZERO 32768 (unsigned), with no BLANK value:
// then the pixels are the stored values plus zero, which read_plain_16_bit
// computes itself. The file must be the one CFITSIO reads, byte for byte: a
// file it unpacked on opening (gzip) has other bytes on disk.
bool plain_16_bit(fitsfile* file, int descriptor, bool compressed, int bitpix, std::int64_t pixel_count,
                  LONGLONG& data_start, std::int32_t& zero) {
    if (compressed || bitpix != SHORT_IMG) return false;
    int status = 0;
    double scale = 1.0, offset = 0.0;
    long blank = 0;
    if (!read_scaling(file, scale, offset)) return false;
    if (fits_read_key(file, TLONG, "BLANK", &blank, nullptr, &status) != KEY_NO_EXIST) return false;
    if (scale != 1.0 || (offset != 0.0 && offset != 32768.0)) return false;
    zero = static_cast<std::int32_t>(offset);
    return data_plainly_on_disk(file, descriptor, compressed, 2 * pixel_count, data_start);
}

// The pixels of a plain 16-bit image, read straight from the file: blocks of
// the data run side by side, each reading its own bytes (big-endian signed
// 16-bit) and storing value + zero, or BLANK_VALUE for a value outside
// 1 to 65535. CFITSIO's read gives the same values and converts one value at
// a time on one thread. False when a read fails.
bool read_plain_16_bit(int descriptor, LONGLONG data_start, std::int32_t zero, std::vector<std::int32_t>& pixels) {
    constexpr std::size_t PIXELS_PER_BLOCK = RAW_BYTES_PER_BLOCK / 2;
    std::vector<std::uint8_t> failed(block_count(pixels.size(), PIXELS_PER_BLOCK), 0);
    std::int32_t* const out = pixels.data();
    parallel_for_blocks(pixels.size(), PIXELS_PER_BLOCK, [&](const work_block& block) {
        unsigned char raw[RAW_BYTES_PER_BLOCK];
        const std::size_t count = block.end - block.begin;
        if (!read_exactly(descriptor, raw, 2 * count, static_cast<off_t>(data_start + 2 * block.begin))) {
            failed[block.index] = 1;
            return;
        }
        const std::int32_t offset = zero;
        std::int32_t* const values = out + block.begin;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t value = static_cast<std::int16_t>((raw[2 * i] << 8) | raw[2 * i + 1]) + offset;
            values[i] = pixel_is_valid(value) ? value : BLANK_VALUE;
        }
    });
    return std::find(failed.begin(), failed.end(), 1) == failed.end();
}

// Every pixel outside 1 to 65535 made blank, in blocks side by side.
void blank_invalid_pixels(std::vector<std::int32_t>& pixels) {
    std::int32_t* const values = pixels.data();
    parallel_for_blocks(pixels.size(), RAW_BYTES_PER_BLOCK, [values](const work_block& block) {
        for (std::size_t i = block.begin; i < block.end; ++i) {
            if (!pixel_is_valid(values[i])) values[i] = BLANK_VALUE;
        }
    });
}

// CFITSIO's own words for a status.
std::string status_text(int status) {
    char text[FLEN_STATUS] = "";
    fits_get_errstatus(status, text);
    return text;
}

// The line after a failure message: the file, and CFITSIO's own words for
// the status.
std::string reason_line(const std::string& path, int status) {
    return "  (file " + path + ": " + status_text(status) + ")\n";
}

// The status's words follow its number in the first line too: the status line
// and the night report show that line alone.
void report_read_failure(int status, const std::string& path) {
    gui_error(format_message(
        "import_fits: Error reading data out of FITS image. Status %d reported (%s). Fatal error.\n%s", status,
        status_text(status).c_str(), reason_line(path, status).c_str()));
}

// A gzip-compressed file is unpacked whole into memory by the library before
// anything can be read from it, into a buffer of the size its trailer gives:
// the trailer is checked against the header and the compressed size, and the
// unpacked file with the alignment of its image against the memory of the
// process, all before the library opens it. False (reported) when it cannot
// be read or cannot fit; otherwise reservation holds the memory it takes.
bool compressed_size_fits(const std::string& path, memory_reservation& reservation) {
    if (!is_gzip_file(path)) return true;
    const std::optional<std::string> cards = gzip_fits_header(path);
    const std::optional<claimed_image> claimed = cards ? fits_claimed_image(*cards) : std::nullopt;
    if (!claimed) return true;  // the library reports what is wrong with it
    if (claimed->width * claimed->height > IMAGE_MAX_PIXELS) {
        gui_error(format_message("import_fits: Image size {%lld,%lld} is too large. Fatal error.\n  (file %s: the "
                                 "compressed file claims it)\n",
                                 claimed->width, claimed->height, path.c_str()));
        return false;
    }
    const long long primary = primary_unit_bytes(cards->size(), *claimed);
    const std::optional<gzip_unpacked_size> trailer = gzip_trailer_size(path);
    if (trailer) {
        const std::string contradiction = gzip_claim_contradiction(*trailer, primary);
        if (!contradiction.empty()) {
            gui_error(format_message("import_fits: The compressed file %s contradicts itself: %s. Fatal error.\n",
                                     path.c_str(), contradiction.c_str()));
            return false;
        }
    }
    const long long unpacked = trailer ? gzip_unpack_bytes(*trailer, primary) : primary;
    const std::string shortfall =
        reservation.hold_at_least(unpacked + claimed->width * claimed->height * ALIGNMENT_BYTES_PER_PIXEL);
    if (shortfall.empty()) return true;
    gui_error(format_message("import_fits: Not enough memory for the %lld x %lld image that %s unpacks to (%s). "
                             "Fatal error.\n",
                             claimed->width, claimed->height, path.c_str(), shortfall.c_str()));
    return false;
}

// The values of a plain image of floats, doubles or 32-bit integers, read
// straight from the file at path by read (read_raw_values, or
// read_raw_values_into_pixels into the span into), with their survey; none
// when the image is not plain or the read fails, and CFITSIO is to read it.
template <class T, class Read>
std::optional<value_survey> read_plain_values(fitsfile* file, const std::string& path, int bitpix,
                                              std::span<T> into, Read read) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    raw_value_layout layout;
    std::optional<value_survey> survey;
    if (plain_raw_values(file, descriptor, false, bitpix, static_cast<std::int64_t>(into.size()), layout)) {
        survey = read(descriptor, layout, into);
    }
    close(descriptor);
    return survey;
}

// The verbose log's line of the rule an image got, if any.
void log_mapping(const value_mapping& mapping) {
    if (mapping.rule != value_rule::as_they_are) gui_log(value_mapping_report(mapping).c_str());
}

// How the image's values become pixels: the colour it holds and the one
// value rule.
struct value_reading {
    int planes = 1;       // NAXIS3 of a colour cube, 1 for a 2-dimensional image
    bool mosaic = false;  // a one-shot colour camera's raw frame (BAYERPAT or COLORTYP)
    bool whole_numbers = false;
};

// The pixels of an image read through its values (all its planes, as floats,
// NaN where undefined): one grey plane in the file's units (the luminance of
// a colour image), mapped by the value rule. Keeps that plane as the file
// values when asked, unless they are the pixels themselves. The pixels are
// counted into histogram as they are made (map_values_counted). Returns the
// CFITSIO status; throws std::bad_alloc when memory runs out.
int read_through_values(fitsfile* file, const std::string& path, bool compressed, int bitpix,
                        std::int64_t pixel_count, const value_reading& reading, bool keep_file_values, bool verbose,
                        image_record& image, std::vector<std::uint32_t>& histogram) {
    const std::int64_t count = pixel_count * reading.planes;
    // A single plane read from the file and not kept is read into the pixels
    // themselves, each value's float bits in its pixel's place, and mapped
    // there: the values need no buffer of their own. When CFITSIO is to read
    // it, it goes into a buffer that is not filled first: the read writes
    // every value.
    const bool scratch = !compressed && !keep_file_values && reading.planes == 1 && !reading.mosaic;
    if (scratch) {
        std::optional<value_survey> survey =
            read_plain_values(file, path, bitpix, std::span<std::int32_t>(image.pixels), read_raw_values_into_pixels);
        if (survey) {
            const value_mapping mapping = value_mapping_of_bits(image.pixels, std::move(*survey), reading.whole_numbers);
            histogram = map_bits_counted(mapping, image.pixels);
            if (verbose) log_mapping(mapping);
            return 0;
        }
    }
    unfilled_vector<float> values;
    std::unique_ptr<float[]> scratch_values;
    std::span<float> read_into;
    if (scratch) {
        scratch_values = unfilled_large<float>(static_cast<std::size_t>(count));
        read_into = std::span<float>(scratch_values.get(), static_cast<std::size_t>(count));
    } else {
        assign_unfilled_large(values, static_cast<std::size_t>(count));
        read_into = values;
    }
    int status = 0;
    std::optional<value_survey> survey;  // of the values as read, when read straight from the file
    if (compressed) {
        status = read_compressed(file, count, values, read_file_values);
    } else {
        if (!scratch) survey = read_plain_values(file, path, bitpix, read_into, read_raw_values);
        if (!survey) status = read_file_values(file, count, read_into.data());
    }
    // A double beyond the range of float becomes infinite, a blank pixel.
    if (status == NUM_OVERFLOW) status = 0;
    if (status != 0) return status;
    if (reading.planes > 1) {
        values = planes_luminance(values, static_cast<std::size_t>(pixel_count));
        if (verbose) gui_log(format_message("Colour cube of %d planes: the mean of red, green and blue.\n", reading.planes));
    } else if (reading.mosaic) {
        values = mosaic_luminance(values, image.width, image.height);
        if (verbose) gui_log("Bayer mosaic: the luminance of its 2 x 2 cells, at full size.\n");
    }
    if (!scratch) read_into = values;
    // The survey of the file's values is that of the pixels' values unless
    // their colours were combined.
    const bool surveyed = survey && reading.planes == 1 && !reading.mosaic;
    const value_mapping mapping = surveyed ? value_mapping_of(read_into, std::move(*survey), reading.whole_numbers)
                                           : value_mapping_of(read_into, reading.whole_numbers);
    histogram = map_values_counted(mapping, read_into, image.pixels);
    if (verbose) log_mapping(mapping);
    const bool pixels_say_all = mapping.rule == value_rule::as_they_are && reading.whole_numbers &&
                                reading.planes == 1 && !reading.mosaic;
    if (keep_file_values && !pixels_say_all) image.file_values = std::move(values);
    return 0;
}

}  // namespace

import_settings import_settings_of(const tarvelox_settings& settings) {
    return {settings.fits_path, settings.fits_verbose != 0, settings.display_warnings != 0};
}

image_ptr import_fits(const char* name, const import_settings& settings) {
    std::string path;
    if (!image_full_path(settings.fits_path, name, settings.warnings, path)) return nullptr;
    if (settings.verbose) gui_log(format_message("\nOpening file: %s\n", path.c_str()));
    if (image_path_is_jpeg(path)) return import_jpeg(path.c_str());
    if (image_path_is_tiff(path)) return import_tiff(path.c_str(), settings);
    if (image_path_is_camera_raw(path)) return import_camera_raw(path.c_str(), settings);

    // Held from the check until the pixels are read: imports side by side
    // (the night's pairs, the look-ahead) do not count the same free memory
    // twice.
    memory_reservation reservation;
    if (!compressed_size_fits(path, reservation)) return nullptr;
    int status = 0;
    fits_file_ptr file = fits_open_literal_image(path.c_str(), &status);
    if (!file) {
        gui_error(format_message("import_fits: fits_open_image failure. Returned status %d (%s). Fatal error.\n%s",
                                 status, status_text(status).c_str(), reason_line(path, status).c_str()));
        return nullptr;
    }
    int unit_type = 0;
    if (fits_get_hdu_type(file.get(), &unit_type, &status) != 0 || unit_type != IMAGE_HDU) {
        gui_error("import_fits: FITS file does not appear to be a valid image. Fatal error.\n");
        return nullptr;
    }

    // The image parameters, not the raw keys: for a tile-compressed image the
    // raw BITPIX, NAXIS1 and NAXIS2 describe the table that holds it.
    int bitpix = 0;
    int dimensions = 0;
    fits_get_img_type(file.get(), &bitpix, &status);
    fits_get_img_dim(file.get(), &dimensions, &status);
    if (settings.verbose) {
        gui_log(format_message("%3d bits per pixel, %2d dimensional image.\n", bitpix, dimensions));
    }
    // A cube of colour planes is read as its luminance.
    if (status != 0 || (dimensions != 2 && dimensions != 3)) {
        gui_error("import_fits: Error in BITPIX or NAXIS fields. Is this image 2-dimensional? Fatal error.\n");
        return nullptr;
    }

    LONGLONG axes[3] = {0, 0, 1};
    fits_get_img_sizell(file.get(), dimensions, axes, &status);
    const bool size_fits = axes[0] <= INT32_MAX && axes[1] <= INT32_MAX;
    const int width = size_fits ? static_cast<int>(axes[0]) : -1;
    const int height = size_fits ? static_cast<int>(axes[1]) : -1;
    if (settings.verbose) gui_log(format_message("Image size: {%4d,%4d}\n", width, height));
    if (status != 0) {
        gui_error("import_fits: Error reading dimensions of FITS image. Fatal error.\n");
        return nullptr;
    }
    if (axes[0] < 1 || axes[1] < 1) {
        gui_error(
            format_message("import_fits: Image size {%lld,%lld} has no pixels. Fatal error.\n", axes[0], axes[1]));
        return nullptr;
    }
    if (!size_fits || axes[0] * axes[1] > IMAGE_MAX_PIXELS) {
        gui_error(format_message("import_fits: Image size {%lld,%lld} is too large. Fatal error.\n", axes[0], axes[1]));
        return nullptr;
    }
    if (axes[2] != 1 && axes[2] != 3 && axes[2] != 4) {
        gui_error(format_message("import_fits: A cube of %lld planes is neither an image nor a colour image (3 or 4 "
                                 "planes). Fatal error.\n",
                                 axes[2]));
        return nullptr;
    }
    const std::int64_t pixel_count = static_cast<std::int64_t>(width) * height;

    if (settings.verbose) log_observation_keys(file.get(), status);

    char object_name[OBJECT_NAME_SIZE] = "";
    read_text_key(file.get(), "OBJECT", object_name, status);
    if (settings.verbose) gui_log(format_message("OBJECT  =\"%s\"\n", object_name));

    char date_obs[KEY_VALUE_SIZE] = "";
    read_text_key(file.get(), "DATE-OBS", date_obs, status);
    if (settings.verbose) gui_log(format_message("DATE-OBS=\"%s\"\n", date_obs));

    value_reading reading;
    reading.planes = static_cast<int>(axes[2]);
    if (reading.planes == 1) {
        char pattern[KEY_VALUE_SIZE] = "";
        read_text_key(file.get(), "BAYERPAT", pattern, status);
        if (!names_bayer_pattern(pattern)) read_text_key(file.get(), "COLORTYP", pattern, status);
        reading.mosaic = names_bayer_pattern(pattern);
    }
    reading.whole_numbers = holds_whole_numbers(file.get(), bitpix);

    const bool compressed = fits_is_compressed_image(file.get(), &status);
    if (status == 0 && !data_present(file.get(), compressed, pixel_count * reading.planes, bitpix, status)) {
        report_read_failure(status, path);
        return nullptr;
    }
    // Refused up front when the alignment could not hold it, rather than
    // failing (or swapping) half-way.
    // 8- and 16-bit grey images are read as whole numbers, as they are;
    // everything else through its values and the value rule, which holds
    // every plane while it is read.
    const bool through_values = reading.planes > 1 || reading.mosaic || (bitpix != BYTE_IMG && bitpix != SHORT_IMG);
    const std::int64_t value_bytes =
        through_values ? FILE_VALUE_BYTES_PER_PIXEL + (reading.planes > 1 || reading.mosaic ? 4 * reading.planes : 0)
                       : 0;
    const std::string shortfall =
        reservation.hold_at_least(pixel_count * (ALIGNMENT_BYTES_PER_PIXEL + value_bytes));
    if (!shortfall.empty()) {
        gui_error(format_message("import_fits: Not enough memory for the %d x %d image of %s (%s). Fatal error.\n",
                                 width, height, path.c_str(), shortfall.c_str()));
        return nullptr;
    }
    image_ptr image = image_create(width, height, BLANK_VALUE);
    if (!image) {
        gui_error(
            format_message("import_fits: Cannot allocate memory for %d x %d pixels. Fatal error.\n", width, height));
        return nullptr;
    }
    if (object_name[0] != '\0') std::strcpy(image->object_name, object_name);
    if (bitpix == BYTE_IMG && !through_values) image->clip_level = 255;
    date_obs_codes(date_obs, image->date_code, image->time_code);

    // A plain 16-bit image is read straight from the file, already checked;
    // any other 8- or 16-bit image, or a direct read that fails, goes through
    // CFITSIO.
    bool checked = false;
    std::vector<std::uint32_t> histogram;  // of the pixels made from values
    if (status == 0 && through_values) {
        try {
            status = read_through_values(file.get(), path, compressed, bitpix, pixel_count, reading,
                                         settings.keep_file_values, settings.verbose, *image, histogram);
        } catch (const std::bad_alloc&) {
            gui_error(format_message("import_fits: Cannot allocate memory for %d x %d pixels. Fatal error.\n", width,
                                     height));
            return nullptr;
        }
        checked = true;
    } else if (status == 0) {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        LONGLONG data_start = 0;
        std::int32_t zero = 0;
        if (descriptor >= 0) {
            checked = plain_16_bit(file.get(), descriptor, compressed, bitpix, pixel_count, data_start, zero) &&
                      read_plain_16_bit(descriptor, data_start, zero, image->pixels);
            close(descriptor);
        }
    }
    if (status == 0 && !checked) {
        status = compressed ? read_compressed(file.get(), pixel_count, image->pixels, read_pixels)
                            : read_pixels(file.get(), pixel_count, image->pixels.data());
        // A scaled value beyond the range of int is clamped by CFITSIO,
        // which then reports an overflow after converting every pixel; such
        // pixels are outside 1 to 65535 like any other and become blank below.
        if (status == NUM_OVERFLOW) status = 0;
    }
    if (status != 0) {
        report_read_failure(status, path);
        return nullptr;
    }
    file.reset();

    if (!checked) blank_invalid_pixels(image->pixels);
    if (histogram.empty()) {
        imported_statistics(*image, settings.verbose);
    } else {
        imported_statistics(*image, settings.verbose, histogram);
    }
    return image;
}
