// SPDX-License-Identifier: GPL-3.0-or-later
// The demo night: one observing run of synthetic galaxy fields, as a newcomer
// meets Tarvelox. Older images of each field (templates) and tonight's images
// (subjects) lie in folders named for their dates, with a truth table of how
// each subject lies against each of its templates and where the supernovae
// are. The same size always gives the same files, byte for byte.
//
// The night's folder:
//     templates/YYYY-MM-DD/...   older images, one folder per date
//     subjects/YYYY-MM-DD/...    tonight's images
//     README.txt                 the truth table, for people
//     truth.csv                  the same pairs, for programs
//     .generated                 written last: the night is complete
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "star_field/star_field.h"

// The marker file, written once every other file of the night is complete.
constexpr const char* DEMO_NIGHT_MARKER = ".generated";

// One image file of the night.
struct demo_night_file {
    std::string path;      // relative to the night's folder, '/' between parts
    std::string field;     // the galaxy's designation, e.g. "NGC 7331"
    bool is_template = false;
    bool jpeg = false;     // a JPEG picture (no header: named by its file name)
    std::string object;    // the OBJECT value written; empty when the file has no OBJECT key
    std::string date_obs;  // the DATE-OBS value written; empty for the JPEG
    int width = 0;
    int height = 0;
};

// A subject and one of its templates, or a subject that has none.
struct demo_night_pair {
    std::string field;
    std::string subject;        // path of the subject, as in demo_night_file
    std::string template_path;  // empty when the subject has no template
    // Carries subject pixels onto the template (see star_field.h); absent
    // when there is no template.
    std::optional<star_field_orientation> orientation;
    star_field_point galaxy;                    // centre of the galaxy in the subject
    std::optional<star_field_point> supernova;  // the new star in the subject, if any
};

struct demo_night {
    std::vector<demo_night_file> files;  // in the order they were written
    std::vector<demo_night_pair> pairs;  // subject by subject, templates in order
};

// Writes the night into folder (made with its parents if missing; files of
// the same names are replaced). The marker is removed first and written last,
// so a night cut short has none. small: every frame a quarter of its width
// and height with half its stars, for tests; the layout, names, dates,
// orientations and supernovae stay the same. Null and status 1 on failure
// (reported through gui_error).
std::unique_ptr<demo_night> demo_night_write(const std::string& folder, bool small, int& status);

// The truth table as README.txt holds it: what the night is, its files and
// its pairs with their orientations and supernovae.
std::string demo_night_readme(const demo_night& night);

// The pairs as truth.csv holds them: the header
// "field,subject,template,x_offset,y_offset,rotation_degrees,galaxy_x,galaxy_y,supernova_x,supernova_y"
// and one row per pair; the fields that do not apply are empty.
std::string demo_night_csv(const demo_night& night);
