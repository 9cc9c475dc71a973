// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule for every file the system writes: what must never be
// replaced, and what may be replaced only after a question. Observations are
// the user's data: a file the batch lists or the night reads is never
// replaced, and an image under FITS_PATH (a FITS or JPEG file there) is
// replaced only when the user confirmed it in the window. Nothing is written
// outside the output folder, through a link or "..": the writer replaces the
// file a link leads to, so a link could otherwise carry a write anywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct output_guard {
    // Where the write must land (its real path is compared); empty: the
    // folder of the named target.
    std::string output_folder;
    // The folder of the observations (FITS_PATH; "" is the working folder);
    // none: images are not looked for.
    std::optional<std::string> images_folder;
    // Files that must never be replaced, by any name that leads to them.
    std::vector<std::string> observations;
};

enum class output_risk {
    none,          // may be written (an existing file is replaced)
    image,         // an image under the images folder: only after the user confirmed it
    observation,   // a file the guard lists: never
    outside_link,  // it lands outside the output folder (through a link, or ".."): never
};

struct output_verdict {
    output_risk risk = output_risk::none;
    std::string reason;  // in words, for "... : reason"; empty when risk is none
};

// What writing target would risk. Checks the file as it is now; a
// missing target risks nothing but the link rule of its folder.
output_verdict output_check(const std::string& target, const output_guard& guard);

// The reason a program without a question refuses target ("" when it may
// write it): every risk is a refusal there.
std::string output_refusal(const std::string& target, const output_guard& guard);
