// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/header_sky_position.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "image/gzip_fits_header.h"

namespace {

// Finds a sky position in header cards by trying the image centre through the WCS, then two pairs
// of coordinate keywords. Each keyword text is split into a sign and up to three number fields,
// which the right ascension and declination readers turn into degrees and check for range. A step
// that fails returns nullopt, and header_sky_position then goes on to its next source.
bool is_field_separator(char c) { return c == ' ' || c == ':' || c == '\t'; }

// One unsigned decimal number filling the whole text.
std::optional<double> whole_number(std::string_view text) {
    // split_coordinate has already taken the one sign allowed, at the front, so a sign on a later
    // field ("10 -30") is refused.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", and stops quietly at trailing text such as the "h"
    // of "19h"; both are refused here.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A coordinate as written: its sign, and one field (a plain number) or two or
// three (units, minutes, seconds).
struct coordinate_text {
    // Kept apart from the fields because a first field of 00 could not carry a minus.
    double sign = 1.0;
    std::vector<double> fields;
};

std::optional<coordinate_text> split_coordinate(std::string_view text) {
    coordinate_text coordinate;
    std::size_t at = 0;
    while (at < text.size() && is_field_separator(text[at])) ++at;
    // The sign must touch the first digit: in "- 5" the field after it is empty, which
    // whole_number refuses.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        if (text[at] == '-') coordinate.sign = -1.0;
        ++at;
    }
    while (at < text.size()) {
        const std::size_t start = at;
        while (at < text.size() && !is_field_separator(text[at])) ++at;
        const std::optional<double> field = whole_number(text.substr(start, at - start));
        if (!field) return std::nullopt;
        coordinate.fields.push_back(*field);
        while (at < text.size() && is_field_separator(text[at])) ++at;
    }
    if (coordinate.fields.empty() || coordinate.fields.size() > 3) return std::nullopt;
    // Only minutes and seconds are limited here; the range of the first field depends on the
    // coordinate, so the callers check it.
    for (std::size_t i = 1; i < coordinate.fields.size(); ++i) {
        if (coordinate.fields[i] >= 60.0) return std::nullopt;
    }
    return coordinate;
}

// Adds up the fields before applying the sign: "-10 30 36" is -(10 + 0.5 + 0.01) = -10.51.
double sexagesimal_value(const coordinate_text& coordinate) {
    double value = 0.0;
    double unit = 1.0;
    for (double field : coordinate.fields) {
        value += field * unit;
        unit /= 60.0;
    }
    return coordinate.sign * value;
}

std::optional<long long> whole_card_number(const std::string& cards, const char* keyword) {
    const std::optional<std::string> text = fits_card_value(cards, keyword);
    if (!text) return std::nullopt;
    long long value = 0;
    std::string_view digits = *text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the text and be at least 1, so "100.0" and "0" are both refused.
    if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<sky_position> wcs_centre(const std::string& cards) {
    // In a tile-compressed image NAXIS1 and NAXIS2 give the size of the table holding the tiles,
    // so the Z keywords come first. Both sizes are replaced together, never mixed.
    std::optional<long long> width = whole_card_number(cards, "ZNAXIS1");
    std::optional<long long> height = whole_card_number(cards, "ZNAXIS2");
    if (!width || !height) {
        width = whole_card_number(cards, "NAXIS1");
        height = whole_card_number(cards, "NAXIS2");
    }
    if (!width || !height) return std::nullopt;
    // The centre counted with the first pixel as 0: a width of 101 gives 50, a width of 100 gives
    // 49.5.
    return header_pixel_to_sky(cards, (static_cast<double>(*width) - 1.0) / 2.0,
                               (static_cast<double>(*height) - 1.0) / 2.0);
}

std::optional<sky_position> keyword_pair(const std::string& cards, const char* ra_key, const char* dec_key) {
    const std::optional<std::string> ra_text = fits_card_value(cards, ra_key);
    const std::optional<std::string> dec_text = fits_card_value(cards, dec_key);
    if (!ra_text || !dec_text) return std::nullopt;
    const std::optional<double> ra = right_ascension_degrees(*ra_text);
    const std::optional<double> dec = declination_degrees(*dec_text);
    if (!ra || !dec) return std::nullopt;
    return sky_position{*ra, *dec};
}

}  // namespace

std::optional<double> right_ascension_degrees(std::string_view text) {
    const std::optional<coordinate_text> coordinate = split_coordinate(text);
    // Any minus is refused, even on zero; a plus is accepted.
    if (!coordinate || coordinate->sign < 0.0) return std::nullopt;
    // The number of fields decides the unit: "19" is 19 degrees, while "19 30" is 19.5 hours, or
    // 292.5 degrees.
    if (coordinate->fields.size() == 1) {
        const double degrees = coordinate->fields[0];
        if (degrees >= 360.0) return std::nullopt;
        return degrees;
    }
    const double hours = sexagesimal_value(*coordinate);
    if (hours >= 24.0) return std::nullopt;
    return hours * 15.0;
}

std::optional<double> declination_degrees(std::string_view text) {
    const std::optional<coordinate_text> coordinate = split_coordinate(text);
    if (!coordinate) return std::nullopt;
    const double degrees = sexagesimal_value(*coordinate);
    // Tested on the full sum, so "90 00 00" passes and "90 00 01" does not.
    if (std::fabs(degrees) > 90.0) return std::nullopt;
    return degrees;
}

std::optional<sky_position> header_sky_position(const std::string& cards) {
    if (std::optional<sky_position> centre = wcs_centre(cards)) return centre;
    if (std::optional<sky_position> object = keyword_pair(cards, "OBJCTRA", "OBJCTDEC")) return object;
    return keyword_pair(cards, "RA", "DEC");
}
