// SPDX-License-Identifier: GPL-3.0-or-later
// Object names: the normaliser, the name guessed from a file name, and the
// cheap look at a FITS file's OBJECT and DATE-OBS.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/config.h"
#include "core/log.h"
#include "image/date_codes.h"
#include "image/fits_open.h"
#include "image/gzip_fits_header.h"
#include "image/header_sky_position.h"
#include "image/image_path.h"
#include "image/import.h"
#include "image/raw_import.h"
#include "image/tiff_import.h"

namespace {

// The ranges are compared directly, so the answer doesn't depend on the locale and a byte outside
// ASCII is neither a letter nor a digit.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Catalogue names that a file name may carry: NGC, UGC and MCG numbers, and
// IC numbers, with no further capitals before the digits.
bool is_catalogue_name(const std::string& name) {
    std::size_t capitals = 0;
    while (capitals < name.size() && name[capitals] >= 'A' && name[capitals] <= 'Z') ++capitals;
    const bool three_letters = name.starts_with("NGC") || name.starts_with("UGC") || name.starts_with("MCG");
    // The count must match exactly, so a longer word that merely starts with a prefix is refused:
    // ICE12 has three capitals, NGCA12 has four.
    return (three_letters && capitals == 3) || (name.starts_with("IC") && capitals == 2);
}

}  // namespace

char* fits_objfield_alphanum_strip(char* text, bool warnings) {
    if (text == nullptr) {
        if (warnings) {
            gui_log("Warning: fits_objfield_alphanum_strip passed NULL filename. Suspected file open error.\n");
        }
        return nullptr;
    }
    char* kept = text;
    for (const char* c = text; *c != '\0'; ++c) {
        if (is_digit(*c) || (*c >= 'A' && *c <= 'Z')) {
            *kept++ = *c;
        } else if (*c >= 'a' && *c <= 'z') {
            *kept++ = static_cast<char>(*c - 'a' + 'A');
        }
    }
    *kept = '\0';
    return text;
}

std::string fits_filename_candidate(const char* name) {
    std::string_view component = name == nullptr ? "" : name;
    const std::size_t separator = component.find_last_of("/\\");
    if (separator != std::string_view::npos) component.remove_prefix(separator + 1);

    std::string candidate;
    std::size_t at = 0;
    do {
        candidate.clear();
        while (at < component.size() && !is_letter(component[at])) ++at;
        while (at < component.size() && !is_digit(component[at])) candidate += component[at++];
        while (at < component.size() && is_digit(component[at])) candidate += component[at++];
        if (candidate.size() > FILENAME_CANDIDATE_MAX) candidate.resize(FILENAME_CANDIDATE_MAX);
        fits_objfield_alphanum_strip(candidate.data(), false);  // never null
        candidate.resize(std::strlen(candidate.c_str()));
        if (!is_catalogue_name(candidate)) candidate.clear();
    } while (candidate.empty() && at < component.size());
    return candidate;
}

namespace {

// The peek itself; the sky position only when asked for, as it costs the
// whole header and a parse of its WCS.
std::optional<header_peek> peek_header(const char* name, const import_settings& settings, bool with_position) {
    std::string path;
    if (!image_full_path(settings.fits_path, name, settings.warnings, path)) return std::nullopt;
    header_peek peeked;
    const std::string candidate = fits_filename_candidate(name);
    if (image_path_is_jpeg(path)) {
        peeked.identifier = candidate;
        return peeked;
    }
    // A TIFF or raw file has no OBJECT: its file name names it, and its date
    // and time (the DateTime tag, the camera's clock) order it.
    if (image_path_is_tiff(path) || image_path_is_camera_raw(path)) {
        std::int32_t date = -1;
        std::int32_t time = -1;
        const bool opened = image_path_is_tiff(path) ? tiff_date_peek(path, date, time)
                                                     : camera_raw_date_peek(path, date, time);
        if (!opened) return std::nullopt;
        peeked.identifier = candidate;
        peeked.date_code = date;
        peeked.time_code = time;
        return peeked;
    }

    // A compressed file is peeked at through its first blocks: the library
    // would unpack all of it into memory first.
    std::optional<std::string> gzip_cards;
    if (is_gzip_file(path)) {
        gzip_cards = gzip_fits_header(path);
        if (!gzip_cards) return std::nullopt;
    }
    int status = 0;
    fits_file_ptr file;
    if (!gzip_cards) {
        file = fits_open_literal_image(path.c_str(), &status);
        if (!file) return std::nullopt;
        int unit_type = 0;
        if (fits_get_hdu_type(file.get(), &unit_type, &status) != 0 || unit_type != IMAGE_HDU) return std::nullopt;
    }
    // A text key of the header, empty when it is missing.
    auto read_text = [&](const char* key, char* value) {
        value[0] = '\0';
        if (gzip_cards) {
            const std::optional<std::string> text = fits_card_value(*gzip_cards, key);
            if (text) std::snprintf(value, 256, "%s", text->c_str());
            return text.has_value();
        }
        status = 0;
        return fits_read_key(file.get(), TSTRING, key, value, nullptr, &status) == 0;
    };

    char object[256] = "";
    read_text("OBJECT", object);
    peeked.object = object;
    while (!peeked.object.empty() && peeked.object.back() == ' ') peeked.object.pop_back();
    fits_objfield_alphanum_strip(object, settings.warnings);
    peeked.identifier = object;
    if (peeked.identifier.empty()) {
        status = 0;
        if (settings.warnings) {
            gui_log(format_message(
                "*** WARNING: FITS file %s does not have an OBJECT field. Attempting to extract from filename.\n",
                path.c_str()));
        }
        peeked.identifier = candidate;
    }

    char date_obs[256] = "";
    if (read_text("DATE-OBS", date_obs)) {
        std::int32_t date = -1;
        std::int32_t time = -1;
        date_obs_codes(date_obs, date, time);
        peeked.date_code = date;
        peeked.time_code = time;
    }

    if (with_position) {
        if (gzip_cards) {
            peeked.position = header_sky_position(*gzip_cards);
        } else {
            status = 0;
            if (const std::optional<std::string> cards = fits_header_text(file.get(), false, status)) {
                peeked.position = header_sky_position(*cards);
            }
        }
    }
    return peeked;
}

}  // namespace

std::optional<std::string> fits_object_peek(const char* name, const import_settings& settings, int* date_code,
                                            int* time_code) {
    if (date_code != nullptr) *date_code = -1;
    if (time_code != nullptr) *time_code = -1;
    std::optional<header_peek> peeked = peek_header(name, settings, false);
    if (!peeked) return std::nullopt;
    if (date_code != nullptr) *date_code = peeked->date_code;
    if (time_code != nullptr) *time_code = peeked->time_code;
    return std::move(peeked->identifier);
}

std::optional<header_peek> fits_header_peek(const char* name, const import_settings& settings) {
    return peek_header(name, settings, true);
}
