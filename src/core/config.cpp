// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/config.h"

#include <cmath>
#include <cstring>
#include <tuple>

#include "core/log.h"
#include "platform/regular_file.h"

// Reads tarvelox.config by line position into a tarvelox_settings value and checks it on the way,
// and also writes a canonical version of that file. configure runs in file order: version, two
// folders, JPEG channels, switches, star counts, then two lists of optimisation steps. The text of
// the descriptive lines is skipped, so a line too many or too few shifts what follows. Failures go
// through gui_error and set status to 1, while values already stored stay. current_settings is the
// shared state behind the short form of configure, the path setters and the references below.
tarvelox_settings current_settings;

// These references are bound once to fields of current_settings. config_reset and configure assign
// into that same object, so a change made through either name shows through the other.
std::string& FITS_PATH = current_settings.fits_path;
std::string& JPEG_PATH = current_settings.jpeg_path;
int (&jpeg_channel_options)[3] = current_settings.jpeg_channel_options;
int& JPEG_AS_FITS = current_settings.jpeg_as_fits;
int& SUBJECT_ALWAYS_NEWER = current_settings.subject_always_newer;
int& FITS_COMB_HOTPIXELS = current_settings.fits_comb_hotpixels;
int& DISPLAY_NEGATIVES = current_settings.display_negatives;
int& DISPLAY_WARNINGS = current_settings.display_warnings;
int& MAIN_VERBOSE = current_settings.main_verbose;
int& TARVELOX_FITS_VERBOSE = current_settings.fits_verbose;
int& LIKELIHOOD_VERBOSE = current_settings.likelihood_verbose;
int& LIKELIHOOD_STEPS = current_settings.likelihood_steps;
int& STAR_VERBOSE = current_settings.star_verbose;
int& SOURCE_LIST = current_settings.source_list;
int& SNEFIND_VERBOSE = current_settings.snefind_verbose;
int& MAX_STARS_EXTRACTED = current_settings.max_stars_extracted;
int& MAX_STARS_PATTERN = current_settings.max_stars_pattern;
int& MAX_STARS_SEEING = current_settings.max_stars_seeing;
opt_steps& PRE_SNE_OPT_VARS = current_settings.pre_sne_opt_vars;
opt_steps& SNE_OPT_VARS = current_settings.sne_opt_vars;

// Assigning a fresh value keeps the object, and so the references above, in place. Both step lists
// go back to a count of 0.
void config_reset() { current_settings = tarvelox_settings{}; }

// A carriage return is skipped without counting as dropped, so files with CRLF line ends read the
// same. A tab (code 9) is left out and does count. Of a line of 300 printable characters 255 are
// stored and 45 dropped, and reading still goes on to the line end so that the next call starts on
// the next line. At the end of the file the result is an empty string, which callers can't tell
// from an empty line.
void config_read_line(FILE* file, char* buffer, bool* dropped) {
    std::size_t stored = 0;
    bool left_out = false;
    // c is an int so that EOF stays distinct from each byte value.
    for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
        if (c >= 32 && c <= 127 && stored < CONFIG_LINE_SIZE - 1) {
            buffer[stored++] = static_cast<char>(c);
        } else if (c != '\r') {
            left_out = true;
        }
    }
    // stored is at most 255 here, so the terminator fits in the 256 characters.
    buffer[stored] = '\0';
    if (dropped != nullptr) *dropped = left_out;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Steps p over the digits and points there: true when at least one digit is
// among them and no second point.
bool scan_digits(const char*& p) {
    // digit stays false for a lone ".", which is how text without any digit is refused.
    bool digit = false;
    bool point = false;
    for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
        if (*p == '.') {
            // Leaves p on the second point, so "1.2.3" fails after "1.2".
            if (point) return false;
            point = true;
        } else {
            digit = true;
        }
    }
    return digit;
}

// The value of a number already checked by read_number: an optional "-",
// an optional "+", digits with a point, and an exponent read the same way.
double number_value(const char* p) {
    // Does no checking of its own and stops at the first character that doesn't fit, so it must
    // only see text that read_number has passed.
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p == '+') ++p;
    double value = 0.0;
    bool point = false;
    int decimals = 0;
    for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
        if (*p == '.') {
            point = true;
        } else {
            // Digits before and after the point build one whole number, and decimals counts how
            // often to divide by ten afterwards: "12.34" becomes 1234 with 2 decimals, then 12.34.
            value = value * 10.0 + (*p - '0');
            if (point) ++decimals;
        }
    }
    for (int i = 0; i < decimals; ++i) value /= 10.0;
    if (negative) value *= -1.0;
    // The exponent has the same form as the number, so the function calls itself on it: "1.5e-3"
    // gives 1.5 times 10 to the power -3. The recursion goes one level deep, since read_number
    // accepts no second "e".
    if (*p == 'e' || *p == 'E') value *= std::pow(10.0, number_value(p + 1));
    return value;
}

}  // namespace

// Checks the whole text first and converts only then, which is why value stays untouched on
// failure.
bool read_number(const char* text, double& value) {
    const char* p = text;
    while (is_blank(*p)) ++p;
    const char* const start = p;
    // The order of the two sign tests decides what passes: "-+5" reads as -5, while in "+-5" the
    // "-" is left for scan_digits, which finds no digit.
    if (*p == '-') ++p;
    if (*p == '+') ++p;
    if (!scan_digits(p)) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '-') ++p;
        if (*p == '+') ++p;
        if (!scan_digits(p)) return false;
    }
    while (is_blank(*p)) ++p;
    // Whatever is left after the trailing blanks makes the text no number, as the "abc" of "12abc"
    // does.
    if (*p != '\0') return false;
    value = number_value(start);
    return true;
}

// A caller can't tell "0" from bad text here; read_number is the one to use where that matters.
double parse_number(const char* text) {
    double value = 0.0;
    return read_number(text, value) ? value : 0.0;
}

int truncate_to_int(double value) {
    // NaN fails both comparisons below and would reach the cast, so it is sorted out first. It can
    // come from text: "0e999" multiplies zero by infinity.
    if (std::isnan(value)) return 0;
    // The range is checked before the cast because converting a double outside the int range is
    // undefined. 3e9 gives 2147483647, and -2.9 passes through to the cast and gives -2.
    if (value >= 2147483647.0) return 2147483647;
    // Written as a difference because 2147483648 alone doesn't fit an int literal.
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}

namespace {

// strnlen stops after 255 characters, so longer text is cut. No closing '/' is added here:
// configure does that itself, and callers of the two setters below get the path as they gave it.
void assign_path(std::string& path, const char* text) { path.assign(text, strnlen(text, CONFIG_LINE_SIZE - 1)); }

}  // namespace

void set_fits_path(const char* text) { assign_path(current_settings.fits_path, text); }

void set_jpeg_path(const char* text) { assign_path(current_settings.jpeg_path, text); }

void set_jpeg_options(int red, int green, int blue, int& status) {
    set_jpeg_options(current_settings, red, green, blue, status);
}

void set_jpeg_options(tarvelox_settings& settings, int red, int green, int blue, int& status) {
    settings.jpeg_channel_options[0] = red;
    settings.jpeg_channel_options[1] = green;
    settings.jpeg_channel_options[2] = blue;
    // Channel codes and the FITS choice exclude each other. Without this a setting of "FFF" from
    // an earlier configure would outlive a change to channel letters.
    settings.jpeg_as_fits = 0;
    if (red == JPEG_CHANNEL_INVALID || green == JPEG_CHANNEL_INVALID || blue == JPEG_CHANNEL_INVALID) {
        gui_error(format_message(
            "set_jpeg_options(): Error in specified jpeg configuration - must specify either T, S, or D.\n"));
        status = 1;
    }
}

namespace {

// Letters count in upper case only. "TS0" gives the codes 1001, 1002 and 1000, while "t" is
// invalid.
int channel_code(char c) {
    switch (c) {
        case '0': return JPEG_CHANNEL_ZERO;
        case 'T': return JPEG_CHANNEL_T;
        case 'S': return JPEG_CHANNEL_S;
        case 'D': return JPEG_CHANNEL_D;
        case 'L': return JPEG_CHANNEL_L;
        default: return JPEG_CHANNEL_INVALID;
    }
}

// Reads the descriptive line and then the value line into value.
void read_setting(FILE* file, char* value) {
    char descriptive[CONFIG_LINE_SIZE];
    config_read_line(file, descriptive);
    config_read_line(file, value);
}

// Only the first character counts and nothing is reported: "TRUE" and "T" give 1, while "true", an
// empty line or the end of the file give 0.
void read_boolean(FILE* file, int& setting) {
    char value[CONFIG_LINE_SIZE];
    read_setting(file, value);
    setting = value[0] == 'T' ? 1 : 0;
}

// A count line: a number, cut toward zero. False (reported) when the line
// holds anything else; the setting is then 0.
bool read_count(FILE* file, int line, const char* name, int& setting) {
    char value[CONFIG_LINE_SIZE];
    read_setting(file, value);
    // Stays 0 when read_number refuses the text, which is what leaves the setting at 0 on failure.
    double number = 0.0;
    const bool read = read_number(value, number);
    // Stored before the result is checked; "20.9" becomes 20.
    setting = truncate_to_int(number);
    if (!read) {
        gui_error(format_message("Error: Line %d of tarvelox.config (%s) reads '%s', which is not a number.\n", line,
                                 name, value));
    }
    return read;
}

}  // namespace

void config_read_opt_steps(FILE* file, opt_steps& list, int& status) {
    // The list is emptied first, so after a failure it holds just the steps read before the bad
    // line.
    list.count = 0;
    char line[CONFIG_LINE_SIZE];
    for (;;) {
        // A file that ends before the "##" line reads as empty lines, which
        // fail the switch check below: the loop always ends.
        config_read_line(file, line);
        // Must come before the test for a single '#', which would otherwise take the end line for
        // a comment and read on.
        if (line[0] == '#' && line[1] == '#') return;
        if (line[0] == '#') continue;
        // A line shorter than 11 characters fails at its terminator, before the loop gets to the
        // unset characters behind it.
        for (int i = 0; i < 11; ++i) {
            if (line[i] != '0' && line[i] != '1') {
                gui_error(format_message(
                    "Error: SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by "
                    "termination parameter.\n"));
                status = 1;
                return;
            }
        }
        // Within the buffer: the 11 switches have been checked, so line[11] is at the earliest the
        // terminator.
        const char* p = line + 11;
        while (*p != '\0' && *p < '0') ++p;
        if (*p == '\0') {
            gui_error(format_message(
                "Error: SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by "
                "termination parameter. Termination parameter could not be found.\n"));
            status = 1;
            return;
        }
        // The parameter may be followed by blanks and a comment.
        const char* const comment = std::strchr(p, '#');
        // For "0.01 # Find noise level" this takes "0.01 " and the loop below cuts it to "0.01".
        // Removing the blanks also keeps them out of the error message.
        std::string parameter(p, comment != nullptr ? comment : p + std::strlen(p));
        while (!parameter.empty() && is_blank(parameter.back())) parameter.pop_back();
        double termination = 0.0;
        if (!read_number(parameter.c_str(), termination)) {
            gui_error(format_message(
                "Error: SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by "
                "termination parameter. Termination parameter '%s' is not a number.\n",
                parameter.c_str()));
            status = 1;
            return;
        }
        if (termination == 0.0) {
            gui_error(format_message(
                "Error: PRE_SNE_OPT_VARS lines in tarvelox.config must consist of 11 switches {0,1} followed by "
                "termination parameter. Zero termination parameter detected (would cause system hang).\n"));
            status = 1;
            return;
        }
        // Checked before the slot is used: 64 steps fit, and the 65th is an error with the first
        // 64 kept.
        if (list.count >= OPT_STEPS_CAPACITY) {
            gui_error(format_message(
                "Error: More than %d optimisation steps in one list of tarvelox.config. Please shorten the "
                "list.\n",
                OPT_STEPS_CAPACITY));
            status = 1;
            return;
        }
        opt_step& step = list.steps[list.count];
        // The line has no terminator after its 11 switches, so one is added by hand.
        std::memcpy(step.switches, line, 11);
        step.switches[11] = '\0';
        step.termination = termination;
        ++list.count;
    }
}

void configure(int& status) { configure(current_settings, status); }

// Every return after the file is opened has to close it. Status is only ever raised, so the caller
// sets it to 0 beforehand.
void configure(tarvelox_settings& settings, int& status) {
    std::string why;
    FILE* file = open_regular_for_reading("tarvelox.config", "r", &why);
    if (file == nullptr) {
        gui_error(format_message("configure: Cannot read configuration file. Fatal Error.\n  (tarvelox.config: %s)\n",
                                 why.c_str()));
        status = 1;
        return;
    }
    char value[CONFIG_LINE_SIZE];

    read_setting(file, value);
    // The whole line must equal the version text; even a trailing blank makes it differ. This
    // comes first because the rest is read by position, which suits one file format only.
    if (std::strcmp(value, TARVELOX_VERSION) != 0) {
        gui_error(format_message(
            "Error: This is Tarvelox version %s. Configuration file is for version %s. The format of this file "
            "changes from version to version. Please ensure it is up-to-date and then change compatibility string "
            "at top of file.\n",
            TARVELOX_VERSION, value));
        status = 1;
        std::fclose(file);
        return;
    }

    // A folder line that lost characters would point somewhere else than
    // the user wrote; one without its closing '/' would put files beside
    // the folder instead of in it.
    for (auto [line, name, path] : {std::tuple{4, "FITS_PATH", &settings.fits_path},
                                    std::tuple{6, "JPEG_PATH", &settings.jpeg_path}}) {
        // Reads the two lines itself instead of through read_setting, because it needs to know
        // whether characters were dropped from the value.
        char descriptive[CONFIG_LINE_SIZE];
        config_read_line(file, descriptive);
        bool dropped = false;
        config_read_line(file, value, &dropped);
        if (dropped) {
            gui_error(format_message(
                "Error: Line %d of tarvelox.config (%s) holds characters that are not printable ASCII, or more than "
                "255 characters. Please write the folder in plain characters.\n",
                line, name));
            status = 1;
            std::fclose(file);
            return;
        }
        assign_path(*path, value);
        // Tested before the '/' is added below, which would make 256 characters. A path of 254
        // characters without a '/' still passes and ends up at 255.
        if (path->size() == CONFIG_LINE_SIZE - 1 && path->back() != '/') {
            gui_error(format_message(
                "Error: Line %d of tarvelox.config (%s) holds 255 characters and does not end in '/': with its '/' "
                "the folder would be longer than 255 characters. Please shorten it.\n",
                line, name));
            status = 1;
            std::fclose(file);
            return;
        }
        // An empty path stays empty, since a lone '/' would turn it into the root folder.
        if (!path->empty() && path->back() != '/') {
            gui_log(format_message("*** WARNING: %s in tarvelox.config (line %d) does not end in '/': taken as the "
                                   "folder %s/\n",
                                   name, line, path->c_str()));
            *path += '/';
        }
    }

    read_setting(file, value);
    int options_status = 0;
    // Only the exact line "FFF" selects this, and the channel codes then keep their earlier
    // values. In the other branch just the first three characters count.
    if (std::strcmp(value, "FFF") == 0) {
        settings.jpeg_as_fits = 1;
    } else {
        // A position past the end of the line reads as the terminator, an
        // invalid character like any other.
        std::size_t length = std::strlen(value);
        int codes[3];
        for (std::size_t i = 0; i < 3; ++i) codes[i] = channel_code(i < length ? value[i] : '\0');
        // A bad channel sets status but reading goes on, so errors in the switches' successors,
        // the counts, and in the first step list are still reported in the same run.
        set_jpeg_options(settings, codes[0], codes[1], codes[2], options_status);
        if (options_status != 0) status = 1;
    }

    for (int* setting : {&settings.subject_always_newer, &settings.fits_comb_hotpixels, &settings.display_negatives,
                         &settings.display_warnings, &settings.main_verbose, &settings.fits_verbose,
                         &settings.likelihood_verbose, &settings.likelihood_steps, &settings.star_verbose,
                         &settings.source_list, &settings.snefind_verbose}) {
        read_boolean(file, *setting);
    }

    for (auto [line, name, setting] : {std::tuple{32, "MAX_STARS_EXTRACTED", &settings.max_stars_extracted},
                                       std::tuple{34, "MAX_STARS_PATTERN", &settings.max_stars_pattern},
                                       std::tuple{36, "MAX_STARS_SEEING", &settings.max_stars_seeing}}) {
        // Stops at the first line that is not a number, so the range checks below only see numbers
        // that were really read.
        if (!read_count(file, line, name, *setting)) {
            std::fclose(file);
            status = 1;
            return;
        }
    }
    const int extracted = settings.max_stars_extracted;

    // The upper end is tested on the truncated value: 500.9 counts as 500 and passes, 501 does
    // not.
    if (extracted < 2 || extracted > MOST_STARS_EXTRACTED) {
        gui_error(format_message(
            "Error: Maximum number of sources to extract specified in tarvelox.config is %d. It must be between 2 "
            "and %d.\n",
            extracted, MOST_STARS_EXTRACTED));
        std::fclose(file);
        status = 1;
        return;
    }
    if (settings.max_stars_pattern < 3) {
        gui_error(format_message(
            "Error: Maximum number of stars used for pattern recognition specified in tarvelox.config is %d. The "
            "triangles need at least 3.\n",
            settings.max_stars_pattern));
        std::fclose(file);
        status = 1;
        return;
    }
    // Needs extracted to have passed its own check first. With 500 extracted, pattern and seeing
    // may each be 500 at most.
    if (settings.max_stars_pattern > extracted || settings.max_stars_seeing > extracted) {
        gui_error(format_message(
            "Error: Maximum number of sources specified in tarvelox.config for pattern recognition and seeing "
            "exceeds the maximum number of sources extracts. This is not sensible.\n"));
        status = 1;
        std::fclose(file);
        return;
    }

    config_read_line(file, value);  // line 37, the first list's heading
    config_read_opt_steps(file, settings.pre_sne_opt_vars, status);
    // Also true when a bad JPEG line, or the caller, had set status before the list was read; the
    // second list then keeps its old steps.
    if (status != 0) {
        std::fclose(file);
        return;
    }
    // No heading is read here: the "##" line that ended the first list is the heading of this one.
    config_read_opt_steps(file, settings.sne_opt_vars, status);
    std::fclose(file);
}

// Each line must stand where configure expects it, heading before value. The paths go in as given,
// so the caller adds the closing '/'. Some values differ from the start values of
// tarvelox_settings, such as 20 stars for seeing against 10 there.
std::string canonical_config_text(const std::string& fits_path, const std::string& jpeg_path) {
    std::string text;
    auto line = [&text](const std::string& s) { text += s + "\n"; };
    line("## TARVELOX CONFIGURATION FILE. COMPATIBLE WITH THE FOLLOWING VERSION NUMBER");
    // The same constant that configure compares with, so a file written by this build passes its
    // version check.
    line(TARVELOX_VERSION);
    line("## FILE PATH FOR FITS INPUT FILES");
    line(fits_path);
    line("## FILE PATH FOR JPEG OUTPUT ILLUSTRATIONS");
    line(jpeg_path);
    line("## JPEG ILLUSTRATION OPTIONS");
    line("TTT");
    line("## SUBJECT ALWAYS NEWER THAN TEMPLATE (var SUBJECT_ALWAYS_NEWER)");
    line("FALSE");
    line("## COMB FOR HOT PIXELS (var FITS_COMB_HOTPIXELS)");
    line("FALSE");
    line("## DISPLAY NEGATIVE RESULTS (var DISPLAY_NEGATIVES)");
    line("TRUE");
    line("## DISPLAY WARNINGS (var DISPLAY_WARNINGS)");
    line("TRUE");
    line("## VERBOSE ANALYSIS (var MAIN_VERBOSE)");
    line("TRUE");
    line("## VERBOSE FITS IMPORTATION (var TARVELOX_FITS_VERBOSE)");
    line("TRUE");
    line("## VERBOSE OPTIMISATION (var LIKELIHOOD_VERBOSE)");
    line("TRUE");
    line("## DISPLAY OPTIMISATION STEPS (var LIKELIHOOD_STEPS)");
    line("FALSE");
    line("## VERBOSE SOURCE EXTRACTION (var STAR_VERBOSE)");
    line("FALSE");
    line("## VERBOSE LIST OF SOURCES (var SOURCE_LIST)");
    line("FALSE");
    line("## VERBOSE_SNE_IDENTIFICATION (var SNEFIND_VERBOSE)");
    line("TRUE");
    line("## MAXIMUM NUMBER OF STARS EXTRACTED FROM IMAGES");
    line("500");
    line("## MAXIMUM NUMBER OF STARS USED FOR PATTERN RECOGNITION");
    line("20");
    line("## MAXIMUM NUMBER OF STARS USED TO DETERMINE SEEING");
    line("20");
    line("## PRE-SNE-SEARCH OPTIMISATION STEPS");
    // Eleven switches, then the termination parameter, then a comment that config_read_opt_steps
    // cuts off: here the first three switches are on and the parameter is 0.01.
    line("11100000000 0.01 # Optimise orientation first");
    line("00000010000 0.01 # Find convolution width");
    line("00011000000 0.01 # Optimise brightness");
    line("00000100000 0.01 # Find noise level (do this last)");
    // Does double duty: its "##" ends the first list and it is the heading of the second.
    line("## POST-SNE-SEARCH OPTIMISATION STEPS");
    line("00000001100 0.01 # Optimise SNe position");
    line("00011000011 0.01 # Optimise brightness / size");
    line("00000100000 0.01 # Find noise level (do this last)");
    line("## END");
    return text;
}
