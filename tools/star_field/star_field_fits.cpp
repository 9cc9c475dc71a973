// SPDX-License-Identifier: GPL-3.0-or-later
#include "star_field/star_field_fits.h"

#include <fitsio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "star_field/star_field_output.h"

namespace {

// Stores a generated image and its true parameters as a single FITS image, in the pixel type the
// caller picks by BITPIX. The arguments are checked first, then a partial file gets its image
// header, the descriptive keys and the pixels, row by row, and is closed before it replaces the
// target. The CFITSIO calls share one status: once it is non-zero, later writing calls return
// without doing anything, so the helpers need no checks of their own and the first error is the
// one reported.
constexpr const char* OPERATION = "star_field_write_fits";

// BITPIX 8 stores a pixel as value / 257: 255 x 257 is 65535.
constexpr double BYTE_SCALE = 257.0;

// Returns 0 for an unsupported BITPIX, which none of CFITSIO's image types uses. USHORT_IMG is not
// a BITPIX of its own: CFITSIO stores it as signed 16-bit with BZERO 32768, so the full 0 to 65535
// range fits.
int image_type(int bitpix) {
    switch (bitpix) {
        case 8: return BYTE_IMG;
        case 16: return USHORT_IMG;
        case 32: return LONG_IMG;
        case -32: return FLOAT_IMG;
        case -64: return DOUBLE_IMG;
        default: return 0;
    }
}

void write_text_key(fitsfile* file, const char* key, const std::string& value, const char* comment, int* status) {
    // CFITSIO takes the value as a plain void pointer for every type, hence the cast; the string
    // is only read. An existing key of that name is replaced, not doubled.
    fits_update_key(file, TSTRING, key, const_cast<char*>(value.c_str()), comment, status);
}

void write_double_key(fitsfile* file, const char* key, double value, const char* comment, int* status) {
    fits_update_key(file, TDOUBLE, key, &value, comment, status);
}

void write_header(fitsfile* file, const star_field_image& image, int bitpix, int* status) {
    if (bitpix == 8) {
        double scale = BYTE_SCALE, zero = 0.0;
        // These keys are for readers of the file: a pixel of 25700 is stored as byte 100 and reads
        // back as 100 x 257 = 25700. Values between the steps are rounded, so 1000 is stored as 4
        // and reads back as 1028.
        fits_update_key(file, TDOUBLE, "BSCALE", &scale, "physical value = 257 x stored byte", status);
        fits_update_key(file, TDOUBLE, "BZERO", &zero, nullptr, status);
    }
    write_text_key(file, "OBJECT", image.object, "name of the field", status);
    write_text_key(file, "DATE-OBS", image.date_obs, "date and time of the observation", status);
    // The seeds are written as text because an unsigned 64-bit value can exceed the signed
    // integers FITS readers commonly use; as a string it keeps every digit.
    write_text_key(file, "SF_SEED", std::to_string(image.seed), "synthetic: seed of the sky", status);
    write_text_key(file, "SF_NSEED", std::to_string(image.noise_seed), "synthetic: seed of the noise", status);
    write_double_key(file, "SF_FWHM", image.fwhm, "synthetic: star FWHM, pixels", status);
    write_double_key(file, "SF_SKY", image.sky_level, "synthetic: sky level, ADU", status);
    if (image.is_subject) {
        write_double_key(file, "SF_X", image.orientation.x_offset, "synthetic: true X offset, pixels", status);
        write_double_key(file, "SF_Y", image.orientation.y_offset, "synthetic: true Y offset, pixels", status);
        write_double_key(file, "SF_THETA", image.orientation.rotation, "synthetic: true rotation, radians", status);
        // Only when set, so that plain subjects keep their header.
        if (image.orientation.mirrored) {
            // TLOGICAL expects the address of an int, not of a bool, so the flag needs a variable
            // of that type.
            int mirrored = 1;
            fits_update_key(file, TLOGICAL, "SF_MIRR", &mirrored, "synthetic: flipped left to right", status);
        }
        if (image.orientation.scale != 1.0) {
            write_double_key(file, "SF_SCALE", image.orientation.scale, "synthetic: template px per subject px",
                             status);
        }
        if (image.orientation.curvature != 0.0) {
            write_double_key(file, "SF_CURV", image.orientation.curvature, "synthetic: distortion, per pixel",
                             status);
        }
    }
    fits_write_history(file, "Synthetic star field from make_star_field.", status);
}

// Writes the pixels one row at a time, converted to the file's type, so that
// only one row is ever copied.
void write_pixels(fitsfile* file, const star_field_image& image, int bitpix, int* status) {
    const std::size_t width = static_cast<std::size_t>(image.width);
    std::vector<unsigned char> bytes;
    std::vector<unsigned short> shorts;
    std::vector<int> ints;
    std::vector<double> doubles;
    if (bitpix == 8) {
        // The bytes are written as they are; CFITSIO must not scale them again.
        fits_set_bscale(file, 1.0, 0.0, status);
        bytes.resize(width);
    }
    // Only the buffer for the chosen type gets a size; BITPIX -32 needs none because the image's
    // own floats are passed on directly.
    if (bitpix == 16) shorts.resize(width);
    if (bitpix == 32) ints.resize(width);
    if (bitpix == -64) doubles.resize(width);
    for (int y = 0; y < image.height && *status == 0; ++y) {
        const float* row = image.pixels.data() + static_cast<std::size_t>(y) * width;
        // CFITSIO counts elements from 1 across the whole image: with a width of 1024, row y = 2
        // starts at element 2049. The product is taken in LONGLONG so that a large image does not
        // overflow an int.
        LONGLONG first = static_cast<LONGLONG>(y) * image.width + 1;
        switch (bitpix) {
            case 8:
                for (std::size_t x = 0; x < width; ++x) {
                    // Relies on pixels lying within 0 to 65535, which gives 0 to 255 here; the
                    // cast does not clamp.
                    bytes[x] = static_cast<unsigned char>(std::lround(row[x] / BYTE_SCALE));
                }
                fits_write_img(file, TBYTE, first, image.width, bytes.data(), status);
                break;
            case 16:
                for (std::size_t x = 0; x < width; ++x) shorts[x] = static_cast<unsigned short>(std::lround(row[x]));
                // The buffer holds the plain unsigned values; CFITSIO takes off the 32768 offset
                // as it writes.
                fits_write_img(file, TUSHORT, first, image.width, shorts.data(), status);
                break;
            case 32:
                for (std::size_t x = 0; x < width; ++x) ints[x] = static_cast<int>(std::lround(row[x]));
                // TINT describes the memory buffer, not the file. TLONG would be wrong where long
                // has 64 bits, as the buffer holds ints.
                fits_write_img(file, TINT, first, image.width, ints.data(), status);
                break;
            case -32:
                fits_write_img(file, TFLOAT, first, image.width, const_cast<float*>(row), status);
                break;
            // Only -64 arrives here, since image_type has turned away other values before a file
            // is created.
            default:
                for (std::size_t x = 0; x < width; ++x) doubles[x] = row[x];
                fits_write_img(file, TDOUBLE, first, image.width, doubles.data(), status);
                break;
        }
    }
}

void fail(const char* what, const char* path, int cfitsio_status, int& status) {
    char text[FLEN_STATUS] = "";
    // Turns the numeric status into CFITSIO's short text. The caller's status becomes 1 and not
    // the library's code, which appears only in the message.
    fits_get_errstatus(cfitsio_status, text);
    gui_error(format_message("%s: %s %s (CFITSIO status %d: %s).\n", OPERATION, what, path, cfitsio_status, text));
    status = 1;
}

}  // namespace

void star_field_write_fits(const star_field_image& image, const char* path, int bitpix, int& status) {
    const int type = image_type(bitpix);
    if (type == 0) {
        gui_error(format_message("%s: BITPIX must be 8, 16, 32, -32 or -64 (given %d).\n", OPERATION, bitpix));
        status = 1;
        return;
    }
    if (path == nullptr || *path == '\0') {
        gui_error(format_message("%s: no file name given.\n", OPERATION));
        status = 1;
        return;
    }
    // write_pixels finds each row from width and height alone, so a pixel vector of another size
    // would make it read out of bounds.
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        gui_error(format_message("%s: the image has no pixels to write.\n", OPERATION));
        status = 1;
        return;
    }
    // The disk-file call takes the name literally: no CFITSIO file-name
    // syntax. It writes a partial file that replaces path only when complete.
    const std::string partial = star_field_partial_name(path);
    fitsfile* file = nullptr;
    int fits_status = 0;
    fits_create_diskfile(&file, partial.c_str(), &fits_status);
    if (fits_status != 0) {
        fail("cannot create", path, fits_status, status);
        return;
    }
    // FITS names the fastest-varying axis first, so width leads, matching the element order y *
    // width + x.
    long axes[2] = {image.width, image.height};
    fits_create_img(file, type, 2, axes, &fits_status);
    write_header(file, image, bitpix, &fits_status);
    write_pixels(file, image, bitpix, &fits_status);
    const int write_status = fits_status;
    // Closing gets a status of its own, so that its failure is seen separately and does not hide
    // an earlier write error, which takes precedence in the message. CFITSIO may hold data in its
    // buffers until the close, so a clean write status alone does not prove the file complete.
    int close_status = 0;
    fits_close_file(file, &close_status);
    if (write_status != 0 || close_status != 0) {
        fail("cannot write", path, write_status != 0 ? write_status : close_status, status);
        unlink(partial.c_str());
        return;
    }
    if (!star_field_commit_partial(partial, path)) {
        gui_error(format_message("%s: cannot replace %s (%s).\n", OPERATION, path, std::strerror(errno)));
        status = 1;
    }
}
