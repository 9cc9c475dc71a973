// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/fits_open.h"

#include "platform/regular_file.h"

#include "image/fits_header_check.h"
#include "platform/isolated_call.h"

namespace {

fits_file_ptr open_disk_file(const char* path, int* status) {
    // A FIFO or device would hold the open up or feed it without end.
    if (!is_regular_file(path)) {
        *status = FILE_NOT_OPENED;
        return nullptr;
    }
    fitsfile* opened = nullptr;
    if (fits_open_diskfile(&opened, path, READONLY, status) > 0) return nullptr;
    return fits_file_ptr(opened);
}

// Moves to the first image extension, or back to the primary array when
// there is none. Counting and visiting the units makes CFITSIO parse every
// one.
void move_to_first_image_extension(fitsfile* file, int* status) {
    int units = 0;
    int type = 0;
    fits_get_num_hdus(file, &units, status);
    for (int unit = 2; unit <= units && *status == 0; ++unit) {
        fits_movabs_hdu(file, unit, &type, status);
        if (*status == 0 && type == IMAGE_HDU) return;
    }
    if (*status == 0) fits_movabs_hdu(file, 1, nullptr, status);
}

// CFITSIO can crash on damaged extension headers while it merely visits the
// units, in more ways than the header check foresees, so the visit is tried
// first in a child process on a file opened there afresh (the caller's file
// must be closed: an open one would be shared with the child). False when
// the child crashed.
bool visit_survives(const char* path) {
    int result = 0;
    const isolated_outcome outcome = run_isolated(
        nullptr, 0,
        [path](void*) {
            int status = 0;
            fits_file_ptr file = open_disk_file(path, &status);
            if (file) move_to_first_image_extension(file.get(), &status);
            return status;
        },
        result);
    return outcome != isolated_outcome::crashed;
}

}  // namespace

fits_file_ptr fits_open_literal_image(const char* path, int* status) {
    fits_file_ptr file = open_disk_file(path, status);
    if (!file) return nullptr;

    int type = 0;
    int dimensions = 0;
    fits_get_hdu_type(file.get(), &type, status);
    fits_get_img_dim(file.get(), &dimensions, status);
    if (*status == 0 && type == IMAGE_HDU && dimensions == 0) {
        file.reset();
        if (!fits_headers_safe_to_visit(path) || !visit_survives(path)) {
            *status = DATA_DECOMPRESSION_ERR;
            return nullptr;
        }
        file = open_disk_file(path, status);
        if (file) move_to_first_image_extension(file.get(), status);
    }
    if (*status > 0) return nullptr;
    return file;
}

std::optional<std::string> fits_header_text(fitsfile* file, bool with_comments, int& status) {
    char* header = nullptr;
    int cards = 0;
    if (fits_hdr2str(file, with_comments ? 0 : 1, nullptr, 0, &header, &cards, &status) != 0 || header == nullptr) {
        if (header != nullptr) {
            int ignored = 0;
            fits_free_memory(header, &ignored);
        }
        return std::nullopt;
    }
    std::string text(header, static_cast<std::size_t>(cards) * 80);
    int ignored = 0;
    fits_free_memory(header, &ignored);
    return text;
}
