// SPDX-License-Identifier: GPL-3.0-or-later
#include "star_field/demo_night.h"

#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "star_field/star_field_fits.h"
#include "star_field/star_field_jpeg.h"
#include "star_field/star_field_output.h"

namespace {

constexpr const char* OPERATION = "demo_night_write";
constexpr double PI = 3.141592653589793;
constexpr int SMALL_FACTOR = 4;  // a small night: a quarter of each side, half the stars

// One older image of a field. The first template of a field is the frame in
// which its sky is described; a later one is placed against that frame.
struct template_plan {
    const char* date_obs;  // its folder is the date part
    double fwhm;
    double sky;
    const char* object;    // null: no OBJECT key
    bool jpeg = false;
    double x_offset = 0.0;  // a later template only: where it lies on the sky
    double y_offset = 0.0;
    double rotation_degrees = 0.0;
};

struct supernova_plan {
    double dx;  // from the galaxy's centre, template pixels of a full-size frame
    double dy;
    double peak;
};

// Tonight's image of a field, placed against the field's first template.
struct subject_plan {
    const char* date_obs;
    const char* folder_date;  // the night's date: after midnight the DATE-OBS is a day later
    double fwhm;
    double sky;
    const char* object;  // null: no OBJECT key
    double x_offset;
    double y_offset;
    double rotation_degrees;
    std::optional<supernova_plan> supernova;
};

struct galaxy_plan {
    double x_fraction;  // of the frame's width and height
    double y_fraction;
    double peak;
    double radius;  // full-size pixels
    double sersic_index;
    double axis_ratio;
    double position_angle;
    double bulge_peak;
    double bulge_radius;  // full-size pixels
};

struct field_plan {
    const char* designation;
    const char* file_stem;  // the start of each file name: the designation as an observer types it
    const char* extension;
    int width;
    int height;
    std::uint64_t seed;
    int stars;
    double gain;
    double read_noise;
    galaxy_plan galaxy;
    std::vector<template_plan> templates;
    subject_plan subject;
};

// The night. Names are written as observers write them ("NGC 7331" and
// "ngc7331" for one field); NGC 2403 has no OBJECT key and is named by its
// file names alone, which begin with the designation so that the name can be
// read from them; NGC 891's template is a JPEG and is likewise named by its
// file name; IC 342 has two templates; UGC 2885 has none; NGC 7331 and
// UGC 12158 have a supernova tonight.
std::vector<field_plan> night_plan() {
    return {
        {"NGC 7331", "ngc7331", ".fits", 2048, 2048, 7331, 900, 1.3, 9.0,
         {0.52, 0.47, 2200.0, 110.0, 1.0, 0.38, 72.0, 7000.0, 14.0},
         {{"2025-09-14T21:32:10", 3.1, 1150.0, "NGC 7331"}},
         {"2026-12-20T19:12:44", "2026-12-20", 3.7, 1420.0, "ngc7331", 14.6, -9.3, 1.2,
          supernova_plan{-34.0, 41.0, 3200.0}}},
        {"IC 342", "ic342", ".fit", 1536, 1536, 342, 1400, 1.5, 8.0,
         {0.5, 0.5, 1400.0, 150.0, 1.0, 0.92, 20.0, 3500.0, 12.0},
         {{"2024-11-02T23:48:05", 4.2, 2300.0, "IC 342"},
          {"2025-10-21T22:17:39", 3.0, 1300.0, "IC 342", false, -6.2, 11.8, -0.8}},
         {"2026-12-20T20:05:31", "2026-12-20", 3.4, 1600.0, "IC342", -21.4, 17.2, -2.3, std::nullopt}},
        {"UGC 12158", "ugc12158", ".fits", 1024, 1024, 12158, 450, 1.2, 10.0,
         {0.45, 0.55, 1700.0, 40.0, 1.2, 0.8, 130.0, 3800.0, 6.0},
         {{"2025-08-30T01:55:12", 2.8, 950.0, "UGC 12158"}},
         {"2026-12-20T21:48:03", "2026-12-20", 3.3, 1250.0, "ugc 12158", 5.3, 27.9, 0.7,
          supernova_plan{-22.0, 15.0, 4200.0}}},
        {"MCG -02-33-017", "mcg-02-33-017", ".fits", 1536, 1024, 23317, 600, 1.3, 9.0,
         {0.55, 0.5, 2000.0, 50.0, 1.0, 0.22, 15.0, 4500.0, 7.0},
         {{"2026-03-12T03:41:27", 3.5, 1800.0, "MCG -02-33-017"}},
         {"2026-12-21T01:22:47", "2026-12-20", 3.0, 1350.0, "MCG-02-33-017", -33.7, -4.1, 3.1, std::nullopt}},
        {"NGC 2403", "ngc2403", ".fits", 1280, 1024, 2403, 550, 1.4, 8.0,
         {0.5, 0.5, 1300.0, 95.0, 0.9, 0.55, 127.0, 2500.0, 9.0},
         {{"2025-02-11T20:03:58", 3.3, 1050.0, nullptr}},
         {"2026-12-20T22:31:09", "2026-12-20", 2.9, 1150.0, nullptr, 9.8, 3.4, -1.6, std::nullopt}},
        {"NGC 891", "ngc891", ".fits", 1024, 1024, 891, 500, 1.3, 9.0,
         {0.5, 0.5, 2400.0, 70.0, 1.0, 0.14, 112.0, 3000.0, 8.0},
         {{"2025-11-27T19:40:21", 3.6, 1500.0, nullptr, true}},
         {"2026-12-20T23:10:52", "2026-12-20", 3.2, 1300.0, "NGC 891", -2.7, -12.5, 0.4, std::nullopt}},
        {"UGC 2885", "ugc2885", ".fits", 2048, 1536, 2885, 800, 1.3, 9.0,
         {0.48, 0.52, 1500.0, 130.0, 1.0, 0.45, 40.0, 5000.0, 15.0},
         {},
         {"2026-12-21T02:14:36", "2026-12-20", 3.5, 1400.0, "UGC 2885", 7.5, -3.2, 0.9, std::nullopt}},
    };
}

double radians(double degrees) { return degrees * PI / 180.0; }

// The orientation that carries subject pixels onto a template, from the
// subject's and the template's places on the sky frame: with R(a) the turn
// by a, template = R(-theta) subject - d, theta = theta_s - theta_t and
// d = R(theta_t) (d_s - d_t).
star_field_orientation subject_onto_template(const star_field_orientation& subject,
                                             const star_field_orientation& place) {
    const double c = std::cos(place.rotation), s = std::sin(place.rotation);
    const double dx = subject.x_offset - place.x_offset, dy = subject.y_offset - place.y_offset;
    return {dx * c - dy * s, dx * s + dy * c, subject.rotation - place.rotation};
}

std::string date_part(const char* date_obs) { return std::string(date_obs, 10); }

void append_format(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string& text, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text += line;
}

bool make_folder(const std::filesystem::path& folder, int& status) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        gui_error(format_message("%s: cannot make the folder %s (%s).\n", OPERATION, folder.c_str(),
                                 error ? error.message().c_str() : "a file of that name is in the way"));
        status = 1;
        return false;
    }
    return true;
}

void write_text(const std::filesystem::path& path, const std::string& text, int& status) {
    std::string partial;
    FILE* file = star_field_open_partial(path.string(), partial);
    if (file == nullptr) {
        gui_error(format_message("%s: cannot create %s (%s).\n", OPERATION, path.c_str(), std::strerror(errno)));
        status = 1;
        return;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    const int saved_errno = errno;
    if (std::fclose(file) != 0 || !written) {
        gui_error(format_message("%s: cannot write %s (%s).\n", OPERATION, path.c_str(), std::strerror(saved_errno)));
        unlink(partial.c_str());
        status = 1;
        return;
    }
    if (!star_field_commit_partial(partial, path.string())) {
        gui_error(format_message("%s: cannot replace %s (%s).\n", OPERATION, path.c_str(), std::strerror(errno)));
        status = 1;
    }
}

// A FITS file without an OBJECT key: written under a partial name, the key
// taken out, then moved into place, so the file never shows up with the key.
void write_fits_without_object(const star_field_image& image, const std::string& path, int& status) {
    const std::string partial = star_field_partial_name(path);
    star_field_write_fits(image, partial.c_str(), 16, status);
    if (status != 0) return;
    fitsfile* file = nullptr;
    int fits_status = 0;
    fits_open_diskfile(&file, partial.c_str(), READWRITE, &fits_status);
    if (fits_status == 0) fits_delete_key(file, "OBJECT", &fits_status);
    int close_status = 0;
    if (file != nullptr) fits_close_file(file, &close_status);
    if (fits_status != 0 || close_status != 0) {
        const int failed = fits_status != 0 ? fits_status : close_status;
        char text[FLEN_STATUS] = "";
        fits_get_errstatus(failed, text);
        gui_error(format_message("%s: cannot take the OBJECT key out of %s (CFITSIO status %d: %s).\n", OPERATION,
                                 path.c_str(), failed, text));
        unlink(partial.c_str());
        status = 1;
        return;
    }
    if (!star_field_commit_partial(partial, path)) {
        gui_error(format_message("%s: cannot replace %s (%s).\n", OPERATION, path.c_str(), std::strerror(errno)));
        status = 1;
    }
}

// Writes one image of the night and records it. False on failure.
bool write_image(const star_field_image& image, const std::filesystem::path& folder, const std::string& relative,
                 const demo_night_file& description, demo_night& night, int& status) {
    const std::filesystem::path path = folder / relative;
    if (!make_folder(path.parent_path(), status)) return false;
    if (description.jpeg) {
        // Three equal channels: the importer averages red, green and blue.
        star_field_write_jpeg(image, path.c_str(), true, status);
    } else if (description.object.empty()) {
        write_fits_without_object(image, path.string(), status);
    } else {
        star_field_write_fits(image, path.c_str(), 16, status);
    }
    if (status != 0) return false;
    night.files.push_back(description);
    return true;
}

star_field_params sky_of(const field_plan& field, int factor) {
    star_field_params p;
    p.width = field.width / factor;
    p.height = field.height / factor;
    p.seed = field.seed;
    p.star_count = factor == 1 ? field.stars : field.stars / 2;  // denser: enough stars to align on
    p.gain = field.gain;
    p.read_noise = field.read_noise;
    // A few faint hot pixels, as a cooled camera has. They sit on the same
    // detector pixels in every frame; bright ones would outrank the stars and
    // the pattern match would lock onto the camera instead of the sky.
    p.hot_pixel_count = 12 / factor;
    p.hot_pixel_peak = 1200.0;
    const galaxy_plan& g = field.galaxy;
    star_field_galaxy galaxy;
    galaxy.x = g.x_fraction * p.width;
    galaxy.y = g.y_fraction * p.height;
    galaxy.peak = g.peak;
    galaxy.effective_radius = g.radius / factor;
    galaxy.sersic_index = g.sersic_index;
    galaxy.axis_ratio = g.axis_ratio;
    galaxy.position_angle = g.position_angle;
    galaxy.bulge_peak = g.bulge_peak;
    galaxy.bulge_radius = g.bulge_radius / factor;
    p.galaxy = galaxy;
    return p;
}

// Makes and writes a field's templates and its subject; adds the pairs.
bool write_field(const field_plan& field, int factor, const std::filesystem::path& folder, demo_night& night,
                 int& status) {
    star_field_params sky = sky_of(field, factor);
    const star_field_orientation subject_place{field.subject.x_offset, field.subject.y_offset,
                                               radians(field.subject.rotation_degrees)};
    std::vector<std::pair<std::string, star_field_orientation>> templates;  // path and place on the sky
    std::uint64_t noise_seed = field.seed * 10;
    for (std::size_t k = 0; k < field.templates.size(); ++k) {
        const template_plan& t = field.templates[k];
        const std::string date = date_part(t.date_obs);
        const std::string name = field.file_stem + ("_" + date) + (t.jpeg ? ".jpg" : field.extension);
        demo_night_file file{"templates/" + date + "/" + name, field.designation, true, t.jpeg,
                             t.jpeg || t.object == nullptr ? "" : t.object, t.jpeg ? "" : t.date_obs, sky.width,
                             sky.height};
        sky.object = file.object;
        sky.date_obs = t.date_obs;
        star_field_image_ptr image;
        star_field_orientation place{};
        if (k == 0) {
            sky.fwhm = t.fwhm;
            sky.sky_level = t.sky;
            image = star_field_make_template(sky, status);
        } else {
            // A later template sees the same sky from its own place, with its
            // own seeing and noise: made as an image of the first template's
            // sky, then written as the template it is.
            place = {t.x_offset, t.y_offset, radians(t.rotation_degrees)};
            star_field_subject_params view;
            view.x_offset = place.x_offset;
            view.y_offset = place.y_offset;
            view.rotation = place.rotation;
            view.noise_seed = ++noise_seed;
            view.fwhm = t.fwhm;
            view.sky_level = t.sky;
            view.date_obs = t.date_obs;
            image = star_field_make_subject(sky, view, status);
            if (image) image->is_subject = false;
        }
        if (!image || !write_image(*image, folder, file.path, file, night, status)) return false;
        templates.emplace_back(file.path, place);
    }

    const subject_plan& s = field.subject;
    star_field_subject_params view;
    view.x_offset = subject_place.x_offset;
    view.y_offset = subject_place.y_offset;
    view.rotation = subject_place.rotation;
    view.noise_seed = ++noise_seed;
    view.fwhm = s.fwhm;
    view.sky_level = s.sky;
    view.date_obs = s.date_obs;
    if (s.supernova) {
        view.supernova = star_field_supernova{sky.galaxy->x + s.supernova->dx / factor,
                                              sky.galaxy->y + s.supernova->dy / factor, s.supernova->peak};
    }
    demo_night_file file{std::string("subjects/") + s.folder_date + "/" + field.file_stem + "_" +
                             date_part(s.date_obs) + field.extension,
                         field.designation, false, false, s.object == nullptr ? "" : s.object, s.date_obs,
                         sky.width, sky.height};
    sky.object = file.object;
    star_field_image_ptr image = star_field_make_subject(sky, view, status);
    if (!image || !write_image(*image, folder, file.path, file, night, status)) return false;

    demo_night_pair pair;
    pair.field = field.designation;
    pair.subject = file.path;
    pair.galaxy = *image->galaxy;
    if (image->supernova) pair.supernova = star_field_point{image->supernova->x, image->supernova->y};
    if (templates.empty()) night.pairs.push_back(pair);
    for (const auto& [path, place] : templates) {
        pair.template_path = path;
        pair.orientation = subject_onto_template(subject_place, place);
        night.pairs.push_back(pair);
    }
    return true;
}

}  // namespace

std::unique_ptr<demo_night> demo_night_write(const std::string& folder_name, bool small, int& status) {
    if (folder_name.empty()) {
        gui_error(format_message("%s: no folder given.\n", OPERATION));
        status = 1;
        return nullptr;
    }
    const std::filesystem::path folder(folder_name);
    if (!make_folder(folder, status)) return nullptr;
    const std::filesystem::path marker = folder / DEMO_NIGHT_MARKER;
    std::error_code error;
    std::filesystem::remove(marker, error);
    if (error) {
        gui_error(format_message("%s: cannot remove %s (%s).\n", OPERATION, marker.c_str(), error.message().c_str()));
        status = 1;
        return nullptr;
    }
    auto night = std::make_unique<demo_night>();
    const int factor = small ? SMALL_FACTOR : 1;
    for (const field_plan& field : night_plan()) {
        if (!write_field(field, factor, folder, *night, status)) return nullptr;
    }
    write_text(folder / "README.txt", demo_night_readme(*night), status);
    if (status == 0) write_text(folder / "truth.csv", demo_night_csv(*night), status);
    if (status == 0) write_text(marker, "The demo night is complete.\n", status);
    if (status != 0) return nullptr;
    return night;
}

std::string demo_night_readme(const demo_night& night) {
    std::string text =
        "Tarvelox demo night\n"
        "\n"
        "Synthetic images of galaxy fields, made by make_demo_night. templates/ holds\n"
        "older images of the fields and subjects/ tonight's, each in a folder named for\n"
        "its date. Add both folders, step through the subjects and blink each one\n"
        "against its aligned template: two of them show a supernova that their\n"
        "templates lack.\n"
        "\n"
        "Pixel (x, y) counts from 0; (0, 0) is the centre of the first pixel of the\n"
        "file's first row. A subject pixel (xs, ys) shows the template position\n"
        "    xt =  xs cos(theta) + ys sin(theta) - X\n"
        "    yt = -xs sin(theta) + ys cos(theta) - Y\n"
        "which is the orientation the alignment fits. Files without an OBJECT key, and\n"
        "the JPEG, are named by their file names.\n"
        "\n"
        "Files\n";
    int path_width = 4;  // the longest file name, for the columns
    for (const demo_night_file& f : night.files) path_width = std::max(path_width, static_cast<int>(f.path.size()));
    append_format(text, "  %-8s  %-*s  %-11s  %-18s  %s\n", "kind", path_width, "file", "size", "OBJECT", "DATE-OBS");
    for (const demo_night_file& f : night.files) {
        char size[32];
        std::snprintf(size, sizeof size, "%d x %d", f.width, f.height);
        const std::string object = f.jpeg ? "(JPEG)" : f.object.empty() ? "(none)" : "\"" + f.object + "\"";
        append_format(text, "  %-8s  %-*s  %-11s  %-18s  %s\n", f.is_template ? "template" : "subject", path_width,
                      f.path.c_str(), size, object.c_str(), f.date_obs.empty() ? "(none)" : f.date_obs.c_str());
    }
    text += "\nPairs: each subject against each of its templates (X and Y in pixels, theta in degrees)\n";
    append_format(text, "  %-14s  %-*s  %-*s  %7s  %7s  %6s  %-16s  %s\n", "field", path_width, "subject", path_width,
                  "template", "X", "Y", "theta", "galaxy (x, y)", "supernova (x, y)");
    for (const demo_night_pair& p : night.pairs) {
        char galaxy[48], supernova[48] = "none", x[16] = "", y[16] = "", theta[16] = "";
        std::snprintf(galaxy, sizeof galaxy, "(%.1f, %.1f)", p.galaxy.x, p.galaxy.y);
        if (p.supernova) std::snprintf(supernova, sizeof supernova, "(%.1f, %.1f)", p.supernova->x, p.supernova->y);
        if (p.orientation) {
            std::snprintf(x, sizeof x, "%.2f", p.orientation->x_offset);
            std::snprintf(y, sizeof y, "%.2f", p.orientation->y_offset);
            std::snprintf(theta, sizeof theta, "%.3f", p.orientation->rotation * 180.0 / PI);
        }
        append_format(text, "  %-14s  %-*s  %-*s  %7s  %7s  %6s  %-16s  %s\n", p.field.c_str(), path_width,
                      p.subject.c_str(), path_width, p.orientation ? p.template_path.c_str() : "(no template)", x, y,
                      theta, galaxy, supernova);
    }
    return text;
}

std::string demo_night_csv(const demo_night& night) {
    std::string text =
        "field,subject,template,x_offset,y_offset,rotation_degrees,galaxy_x,galaxy_y,supernova_x,supernova_y\n";
    for (const demo_night_pair& p : night.pairs) {
        append_format(text, "%s,%s,%s,", p.field.c_str(), p.subject.c_str(), p.template_path.c_str());
        if (p.orientation) {
            append_format(text, "%.6f,%.6f,%.9f,", p.orientation->x_offset, p.orientation->y_offset,
                          p.orientation->rotation * 180.0 / PI);
        } else {
            text += ",,,";
        }
        append_format(text, "%.4f,%.4f,", p.galaxy.x, p.galaxy.y);
        if (p.supernova) {
            append_format(text, "%.4f,%.4f\n", p.supernova->x, p.supernova->y);
        } else {
            text += ",\n";
        }
    }
    return text;
}
