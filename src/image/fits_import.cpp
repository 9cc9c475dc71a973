// import_fits: a FITS image (or, by its name, a JPEG) into an image record.
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "image/date_codes.h"
#include "image/fits_open.h"
#include "image/image_path.h"
#include "image/import.h"
#include "platform/isolated_call.h"

namespace {

constexpr int KEY_VALUE_SIZE = 256;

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

// One read of the whole array; CFITSIO applies the scaling, converts to int
// and gives BLANK_VALUE for undefined pixels (NaN, Inf, BLANK). Returns the
// CFITSIO status.
int read_pixels(fitsfile* file, std::int64_t pixel_count, void* pixels) {
    long first_pixel[2] = {1, 1};
    std::int32_t undefined = BLANK_VALUE;
    int any_undefined = 0;
    int status = 0;
    fits_read_pix(file, TINT, first_pixel, pixel_count, &undefined, pixels, &any_undefined, &status);
    return status;
}

// CFITSIO's decompressors write past their buffers on damaged tiles or
// compression parameters (a wrong bytes-per-pixel count is enough), so a
// tile-compressed image is unpacked in a child process: a crash there ends
// only the child, and the read fails with DATA_DECOMPRESSION_ERR. When no
// child can be started, the image is read here.
int read_compressed_pixels(fitsfile* file, std::int64_t pixel_count, std::vector<std::int32_t>& pixels) {
    int status = 0;
    switch (run_isolated(pixels.data(), pixels.size() * sizeof(std::int32_t),
                         [&](void* output) { return read_pixels(file, pixel_count, output); }, status)) {
        case isolated_outcome::returned: return status;
        case isolated_outcome::crashed: return DATA_DECOMPRESSION_ERR;
        case isolated_outcome::not_run: break;
    }
    return read_pixels(file, pixel_count, pixels.data());
}

void report_read_failure(int status) {
    gui_error(format_message(
        "import_fits: Error reading data out of FITS image. Status %d reported. Fatal error.\n", status));
}

}  // namespace

import_settings import_settings_of(const tarvelox_settings& settings) {
    return {settings.fits_path, settings.fits_verbose != 0, settings.display_warnings != 0};
}

image_ptr import_fits(const char* name) { return import_fits(name, import_settings_of(current_settings)); }

image_ptr import_fits(const char* name, const import_settings& settings) {
    std::string path;
    if (!image_full_path(settings.fits_path, name, settings.warnings, path)) return nullptr;
    if (settings.verbose) gui_log(format_message("\nOpening file: %s\n", path.c_str()));
    if (image_path_is_jpeg(path)) return import_jpeg(path.c_str());

    int status = 0;
    fits_file_ptr file = fits_open_literal_image(path.c_str(), &status);
    if (!file) {
        gui_error(format_message("import_fits: fits_open_image failure. Returned status %d. Fatal error.\n", status));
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
    if (status != 0 || dimensions != 2) {
        gui_error("import_fits: Error in BITPIX or NAXIS fields. Is this image 2-dimensional? Fatal error.\n");
        return nullptr;
    }

    LONGLONG axes[2] = {0, 0};
    fits_get_img_sizell(file.get(), 2, axes, &status);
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
    const std::int64_t pixel_count = static_cast<std::int64_t>(width) * height;

    if (settings.verbose) log_observation_keys(file.get(), status);

    char object_name[OBJECT_NAME_SIZE] = "";
    read_text_key(file.get(), "OBJECT", object_name, status);
    if (settings.verbose) gui_log(format_message("OBJECT  =\"%s\"\n", object_name));

    char date_obs[KEY_VALUE_SIZE] = "";
    read_text_key(file.get(), "DATE-OBS", date_obs, status);
    if (settings.verbose) gui_log(format_message("DATE-OBS=\"%s\"\n", date_obs));

    const bool compressed = fits_is_compressed_image(file.get(), &status);
    if (status == 0 && !data_present(file.get(), compressed, pixel_count, bitpix, status)) {
        report_read_failure(status);
        return nullptr;
    }
    image_ptr image = image_create(width, height, BLANK_VALUE);
    if (!image) {
        gui_error(
            format_message("import_fits: Cannot allocate memory for %d x %d pixels. Fatal error.\n", width, height));
        return nullptr;
    }
    if (object_name[0] != '\0') std::strcpy(image->object_name, object_name);
    date_obs_codes(date_obs, image->date_code, image->time_code);

    if (status == 0) {
        status = compressed ? read_compressed_pixels(file.get(), pixel_count, image->pixels)
                            : read_pixels(file.get(), pixel_count, image->pixels.data());
    }
    // A value beyond the range of int is clamped by CFITSIO, which then reports
    // an overflow after converting every pixel; such pixels are outside
    // 1 to 65535 like any other and become blank below.
    if (status == NUM_OVERFLOW) status = 0;
    if (status != 0) {
        report_read_failure(status);
        return nullptr;
    }
    file.reset();

    for (std::int32_t& pixel : image->pixels) {
        if (!pixel_is_valid(pixel)) pixel = BLANK_VALUE;
    }
    image_statistics(*image);
    if (settings.verbose) {
        gui_log(format_message("Minimum: %3d; Maximum: %3d; Lower-Decile: %3d; Mean-Excess: %7f; Upper-Decile: %3d\n",
                               image->minimum, image->maximum, image->lower_decile, image->mean_excess,
                               image->upper_decile));
    }
    return image;
}
