// SPDX-License-Identifier: GPL-3.0-or-later
// The settings an alignment reads, handed to it as a value: taken from the
// configuration once at the start of a run, so that a run on another thread
// never sees the window's settings change under it.
#pragma once

struct alignment_settings {
    int max_stars_extracted = 500;  // stars found in each image
    int max_stars_pattern = 20;     // the brightest of them make the triangles
    int max_stars_seeing = 10;      // and measure the seeing
    bool comb_hotpixels = true;     // blank hot pixels before resampling
    bool list_sources = false;      // log the peak-ranked source lists
    bool star_verbose = false;      // log triangle matches and the fit's steps
    bool verbose = true;            // log the run's steps and results
    bool warnings = true;           // log warnings
    bool subject_always_newer = false;  // refuse a subject that is not newer than its template

    bool operator==(const alignment_settings&) const = default;
};
