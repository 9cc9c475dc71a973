#include "image/fits_open.h"

#include "image/fits_header_check.h"

fits_file_ptr fits_open_literal_image(const char* path, int* status) {
    fitsfile* opened = nullptr;
    if (fits_open_diskfile(&opened, path, READONLY, status) > 0) return nullptr;
    fits_file_ptr file(opened);

    int type = 0;
    int dimensions = 0;
    fits_get_hdu_type(opened, &type, status);
    fits_get_img_dim(opened, &dimensions, status);
    if (*status == 0 && type == IMAGE_HDU && dimensions == 0) {
        // Counting and visiting the units makes CFITSIO parse every one.
        if (!fits_headers_safe_to_visit(path)) {
            *status = DATA_DECOMPRESSION_ERR;
            return nullptr;
        }
        int units = 0;
        fits_get_num_hdus(opened, &units, status);
        for (int unit = 2; unit <= units && *status == 0; ++unit) {
            fits_movabs_hdu(opened, unit, &type, status);
            if (*status == 0 && type == IMAGE_HDU) return file;
        }
        if (*status == 0) fits_movabs_hdu(opened, 1, nullptr, status);
    }
    if (*status > 0) return nullptr;
    return file;
}
