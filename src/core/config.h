// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of tarvelox.config: read by configure at start-up and at the
// start of every alignment run into a settings value, of which each module
// is handed the part it needs.
#pragma once

#include <cstdio>
#include <string>

#include "core/version.h"

constexpr std::size_t CONFIG_LINE_SIZE = 256;  // 255 characters and the terminator
constexpr int OPT_STEPS_CAPACITY = 64;

// Channel codes of a JPEG illustration, one per colour channel.
constexpr int JPEG_CHANNEL_ZERO = 1000;
constexpr int JPEG_CHANNEL_T = 1001;
constexpr int JPEG_CHANNEL_S = 1002;
constexpr int JPEG_CHANNEL_D = 1003;
constexpr int JPEG_CHANNEL_L = 1004;
constexpr int JPEG_CHANNEL_INVALID = 1999;

struct opt_step {
    char switches[64] = {};  // eleven characters, each '0' or '1', terminated
    double termination = 0.0;

    bool operator==(const opt_step&) const = default;
};

struct opt_steps {
    int count = 0;
    opt_step steps[OPT_STEPS_CAPACITY];

    bool operator==(const opt_steps&) const = default;
};

// The settings of tarvelox.config, in file order, with their start values.
struct tarvelox_settings {
    std::string fits_path;
    std::string jpeg_path;
    int jpeg_channel_options[3] = {JPEG_CHANNEL_ZERO, JPEG_CHANNEL_ZERO, JPEG_CHANNEL_ZERO};  // red, green, blue
    int jpeg_as_fits = 0;
    int subject_always_newer = 0;
    int fits_comb_hotpixels = 1;
    int display_negatives = 1;
    int display_warnings = 1;
    int main_verbose = 1;
    int fits_verbose = 1;
    int likelihood_verbose = 1;
    int likelihood_steps = 0;
    int star_verbose = 0;
    int source_list = 0;
    int snefind_verbose = 1;
    int max_stars_extracted = 500;
    int max_stars_pattern = 20;
    int max_stars_seeing = 10;
    opt_steps pre_sne_opt_vars;
    opt_steps sne_opt_vars;

    bool operator==(const tarvelox_settings&) const = default;
};

// The settings the window and the command-line tools work with: what
// configure last read. Core code never reads it; it receives the part it
// needs as arguments.
extern tarvelox_settings current_settings;

// The fields of current_settings under their names in the file.
extern std::string& FITS_PATH;
extern std::string& JPEG_PATH;
extern int (&jpeg_channel_options)[3];
extern int& JPEG_AS_FITS;
extern int& SUBJECT_ALWAYS_NEWER;
extern int& FITS_COMB_HOTPIXELS;
extern int& DISPLAY_NEGATIVES;
extern int& DISPLAY_WARNINGS;
extern int& MAIN_VERBOSE;
extern int& TARVELOX_FITS_VERBOSE;
extern int& LIKELIHOOD_VERBOSE;
extern int& LIKELIHOOD_STEPS;
extern int& STAR_VERBOSE;
extern int& SOURCE_LIST;
extern int& SNEFIND_VERBOSE;
extern int& MAX_STARS_EXTRACTED;
extern int& MAX_STARS_PATTERN;
extern int& MAX_STARS_SEEING;
extern opt_steps& PRE_SNE_OPT_VARS;
extern opt_steps& SNE_OPT_VARS;

// Puts every setting back to its start value (the program never needs this;
// tests do, to act as a fresh process).
void config_reset();

// Reads tarvelox.config from the working directory into settings. Sets
// status to 1 on any failure (reported through gui_error); never sets it to
// 0. Settings read before a failure keep their new values.
void configure(tarvelox_settings& settings, int& status);

// configure into current_settings.
void configure(int& status);

// Reads one line into buffer (CONFIG_LINE_SIZE characters). Only codes 32 to
// 127 are stored; a longer line is cut at 255 characters and its rest dropped.
// When dropped is given, it tells whether any character was left out.
void config_read_line(FILE* file, char* buffer, bool* dropped = nullptr);

// The most stars an image's extraction may keep (MAX_STARS_EXTRACTED).
constexpr int MOST_STARS_EXTRACTED = 500;

// The program's one decimal number reader: blanks, an optional "-" and then
// an optional "+", digits with at most one point, an optional exponent after
// "e" or "E" written the same way, blanks. True, with the value, when the
// whole text is such a number; false (value untouched) when anything else is
// in it or no digit is ("12abc", "1.2.3", "", "+-5").
bool read_number(const char* text, double& value);

// read_number's value, or 0 for text that is not a number. Never fails.
double parse_number(const char* text);

// Truncates toward zero to an int; values beyond the int range are held at
// its ends and a non-number gives 0, where a plain conversion is undefined.
int truncate_to_int(double value);

// Reads one list of optimisation steps up to its "##" end line.
void config_read_opt_steps(FILE* file, opt_steps& list, int& status);

// The path setters, on current_settings; a path is cut at 255 characters.
void set_fits_path(const char* text);
void set_jpeg_path(const char* text);

// Stores the channel codes and clears JPEG_AS_FITS of settings; status 1 when
// a code is JPEG_CHANNEL_INVALID (the codes stay stored).
void set_jpeg_options(tarvelox_settings& settings, int red, int green, int blue, int& status);

// set_jpeg_options on current_settings.
void set_jpeg_options(int red, int green, int blue, int& status);

// The canonical tarvelox.config, 46 lines, with the two paths given.
std::string canonical_config_text(const std::string& fits_path, const std::string& jpeg_path);
