// The settings of tarvelox.config: read by configure at start-up and at the
// start of every alignment run, then read directly by every module.
#pragma once

#include <cstdio>
#include <string>

#include "shell/version.h"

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
    char switches[64];  // eleven characters, each '0' or '1', terminated
    double termination;
};

struct opt_steps {
    int count = 0;
    opt_step steps[OPT_STEPS_CAPACITY];
};

// The settings, in file order, with their start values.
extern std::string FITS_PATH;
extern std::string JPEG_PATH;
extern int jpeg_channel_options[3];  // red, green, blue
extern int JPEG_AS_FITS;
extern int SUBJECT_ALWAYS_NEWER;
extern int FITS_COMB_HOTPIXELS;
extern int DISPLAY_NEGATIVES;
extern int DISPLAY_WARNINGS;
extern int MAIN_VERBOSE;
extern int TARVELOX_FITS_VERBOSE;
extern int LIKELIHOOD_VERBOSE;
extern int LIKELIHOOD_STEPS;
extern int STAR_VERBOSE;
extern int SOURCE_LIST;
extern int SNEFIND_VERBOSE;
extern int MAX_STARS_EXTRACTED;
extern int MAX_STARS_PATTERN;
extern int MAX_STARS_SEEING;
extern opt_steps PRE_SNE_OPT_VARS;
extern opt_steps SNE_OPT_VARS;

// Puts every setting back to its start value (the program never needs this;
// tests do, to act as a fresh process).
void config_reset();

// Reads tarvelox.config from the working directory. Sets status to 1 on any
// failure (reported through gui_error); never sets it to 0. Settings read
// before a failure keep their new values.
void configure(int& status);

// Reads one line into buffer (CONFIG_LINE_SIZE characters). Only codes 32 to
// 127 are stored; a longer line is cut at 255 characters and its rest dropped.
void config_read_line(FILE* file, char* buffer);

// The program's one decimal number parser: sign, digits with a point, an
// exponent after "e" or "E". Never fails; text that is not a number gives 0.
double parse_number(const char* text);

// Truncates toward zero to an int; values beyond the int range are held at
// its ends and a non-number gives 0, where a plain conversion is undefined.
int truncate_to_int(double value);

// Reads one list of optimisation steps up to its "##" end line.
void config_read_opt_steps(FILE* file, opt_steps& list, int& status);

void set_fits_path(const char* text);
void set_jpeg_path(const char* text);

// Stores the channel codes and clears JPEG_AS_FITS; status 1 when a code is
// JPEG_CHANNEL_INVALID (the codes stay stored).
void set_jpeg_options(int red, int green, int blue, int& status);

// The canonical tarvelox.config, 46 lines, with the two paths given.
std::string canonical_config_text(const std::string& fits_path, const std::string& jpeg_path);
