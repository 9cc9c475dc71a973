// SPDX-License-Identifier: GPL-3.0-or-later
// The celestial WCS of the few files on show, each header parsed once: the
// pixel readout asks for a sky position at every pointer motion, and a header
// read and parsed each time would cost milliseconds. A file written again
// (another file stamp) is parsed anew; a file without a WCS is remembered as
// such.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "image/celestial_wcs.h"
#include "platform/file_stamp.h"

class celestial_wcs_cache {
public:
    // Files remembered at once: the template and the subject on show and the
    // pair before, so that stepping back and forth reads nothing again.
    static constexpr std::size_t CAPACITY = 4;

    // The celestial WCS of the FITS image at path, as the file is now; null
    // when it has none or cannot be read. Valid until the next call.
    celestial_wcs* wcs_of(const std::string& path);

    // How often a file was looked at anew (its header read and parsed, or
    // found missing): once per file and stamp.
    int headers_read() const { return reads; }

private:
    struct entry {
        std::string path;
        file_stamp stamp;
        std::unique_ptr<celestial_wcs> wcs;  // null: the file has none
    };
    std::vector<entry> entries;  // the most recently asked first
    int reads = 0;
};
