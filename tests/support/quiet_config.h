// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration text that tests and benchmarks run the alignment with
// when its progress reports would only be noise.
#pragma once

#include <string>

#include "core/config.h"

// The canonical configuration with the progress reports and warnings off.
inline std::string quiet_config_text(const std::string& fits_path, const std::string& jpeg_path) {
    std::string text = canonical_config_text(fits_path, jpeg_path);
    for (const char* name : {"DISPLAY_WARNINGS", "MAIN_VERBOSE", "TARVELOX_FITS_VERBOSE"}) {
        const std::string on = std::string("(var ") + name + ")\nTRUE";
        const std::size_t at = text.find(on);
        if (at != std::string::npos) text.replace(at, on.size(), std::string("(var ") + name + ")\nFALSE");
    }
    return text;
}

// The configuration text with the hot-pixel comb on.
inline std::string with_comb(std::string text) {
    const std::string off = "(var FITS_COMB_HOTPIXELS)\nFALSE";
    const std::size_t at = text.find(off);
    if (at != std::string::npos) text.replace(at, off.size(), "(var FITS_COMB_HOTPIXELS)\nTRUE");
    return text;
}
