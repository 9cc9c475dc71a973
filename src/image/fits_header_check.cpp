// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/fits_header_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr long BLOCK_SIZE = 2880;
constexpr int CARD_SIZE = 80;
// Longer than any integer, real or logical value a card can carry.
constexpr std::size_t MAX_PLAIN_VALUE = 30;
// CFITSIO's integer conversion quotes up to 30 characters of a value it cannot
// read after a 52-character text in an 81-byte message: a value of more than
// 28 characters overflows it.
constexpr std::size_t MAX_INTEGER_VALUE = 28;
// CFITSIO copies a column name into a 70-byte field.
constexpr std::size_t MAX_COLUMN_NAME = 69;

struct file_closer {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The value cards of one header, by keyword, as their raw value text. A
// keyword may appear more than once, and which card CFITSIO reads then
// depends on where it stands in the header, so every card is kept.
using header_cards = std::multimap<std::string, std::string>;

// How reading a header ended.
enum class header_end { end_card, no_more_units, cut_short };

// Reads the header that starts at the file's position up to its END card.
// no_more_units when the file ends right there; cut_short when it ends inside
// the header (cards then holds what was read).
header_end read_header(FILE* file, header_cards& cards) {
    char block[BLOCK_SIZE];
    for (bool first = true;; first = false) {
        const std::size_t got = std::fread(block, 1, BLOCK_SIZE, file);
        if (got == 0 && first) return header_end::no_more_units;
        if (got != static_cast<std::size_t>(BLOCK_SIZE)) return header_end::cut_short;
        for (int card = 0; card < BLOCK_SIZE / CARD_SIZE; ++card) {
            const char* text = block + card * CARD_SIZE;
            std::string name(text, 8);
            name.erase(name.find_last_not_of(' ') + 1);
            if (name == "END") return header_end::end_card;
            // CFITSIO reads damaged cards leniently: the name ends at the
            // first blank or "=", and the value follows the card's first "="
            // with or without a blank after it.
            const std::string card_text(text, CARD_SIZE);
            const std::size_t name_end = card_text.find_first_of(" =");
            const std::size_t equals = card_text.find('=');
            if (name_end == 0 || name_end == std::string::npos || equals == std::string::npos) continue;
            const std::string keyword = card_text.substr(0, name_end);
            if (keyword == "COMMENT" || keyword == "HISTORY") continue;
            cards.emplace(keyword, card_text.substr(equals + 1));
        }
    }
}

// The integer value of a card; fallback when it is absent or not a number.
long long integer_value(const std::string& text, long long fallback) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? fallback : value;
}

long long integer_value(const header_cards& cards, const std::string& keyword, long long fallback) {
    const auto found = cards.find(keyword);
    return found == cards.end() ? fallback : integer_value(found->second, fallback);
}

// The value of the one card of keyword when it is a plain integer (blanks, an
// optional sign, digits, blanks, then nothing or a "/" comment) of at least
// 1; -1 for anything else: no card, a repeated card, text, 0 or less.
long long single_positive_integer(const header_cards& cards, const std::string& keyword) {
    if (cards.count(keyword) != 1) return -1;
    const std::string& text = cards.find(keyword)->second;
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return -1;
    const std::size_t number_start = i;
    if (text[i] == '+' || text[i] == '-') ++i;
    const std::size_t digits_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits_start || i - digits_start > 18) return -1;
    const std::size_t rest = text.find_first_not_of(' ', i);
    if (rest != std::string::npos && text[rest] != '/') return -1;
    const long long value = std::strtoll(text.c_str() + number_start, nullptr, 10);
    return value >= 1 ? value : -1;
}

bool logical_true(const header_cards& cards, const std::string& keyword) {
    const auto [first, last] = cards.equal_range(keyword);
    for (auto card = first; card != last; ++card) {
        const std::size_t start = card->second.find_first_not_of(' ');
        if (start != std::string::npos && card->second[start] == 'T') return true;
    }
    return false;
}

// The value text of a card as CFITSIO takes it from what follows the "=":
// a quoted text with its quotes (to the end of the card when it is not
// closed), a complex number in parentheses, or else one token up to a blank
// or "/".
std::string value_text(const std::string& after_equals) {
    const std::size_t start = after_equals.find_first_not_of(' ');
    if (start == std::string::npos || after_equals[start] == '/') return {};
    std::size_t end = std::string::npos;
    if (after_equals[start] == '\'') {
        for (std::size_t i = start + 1; i < after_equals.size(); ++i) {
            if (after_equals[i] != '\'') continue;
            if (i + 1 < after_equals.size() && after_equals[i + 1] == '\'') {
                ++i;
                continue;
            }
            end = i + 1;
            break;
        }
    } else if (after_equals[start] == '(') {
        end = after_equals.find(')', start);
        if (end != std::string::npos) ++end;
    } else {
        end = after_equals.find_first_of(" /", start);
    }
    return after_equals.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool quoted(const std::string& value) { return !value.empty() && value[0] == '\''; }

// The text inside a quoted value, without its trailing blanks.
std::string quoted_text(const std::string& value) {
    if (!quoted(value)) return {};
    std::string text = value.substr(1, value.size() >= 2 && value.back() == '\'' ? value.size() - 2 : std::string::npos);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Column names are copied whenever CFITSIO visits a table, whatever the
// unit calls itself.
bool column_names_sound(const header_cards& cards) {
    for (const auto& [keyword, text] : cards) {
        if (!keyword.starts_with("TTYPE")) continue;
        const std::string value = value_text(text);
        if (!quoted(value) && value.size() > MAX_COLUMN_NAME) return false;
    }
    return true;
}

// CFITSIO reads the compression parameters (the Z keywords and BLANK) of a
// compressed unit as integers as soon as it moves there; see
// MAX_INTEGER_VALUE. It also divides by the tile sizes, which default to
// ZNAXIS1 for the first axis and 1 for the others, and which card it reads
// when one is repeated depends on where it stands. So the image axes and
// tile sizes must be unambiguous: one plain positive integer each (a tile
// size may be absent).
bool tiling_sound(const header_cards& cards) {
    for (const auto& [keyword, text] : cards) {
        const std::string value = value_text(text);
        if ((keyword.starts_with('Z') || keyword == "BLANK") && value.size() > MAX_INTEGER_VALUE) return false;
        if (!quoted(value) && value.size() > MAX_PLAIN_VALUE) return false;
    }
    // CFITSIO divides by the Rice block size (the ZVALn whose ZNAMEn is
    // BLOCKSIZE) as soon as it moves to the unit.
    for (const auto& [keyword, text] : cards) {
        if (!keyword.starts_with("ZNAME") || quoted_text(value_text(text)) != "BLOCKSIZE") continue;
        if (single_positive_integer(cards, "ZVAL" + keyword.substr(5)) < 1) return false;
    }
    const long long axes = single_positive_integer(cards, "ZNAXIS");
    if (axes < 1 || axes > 999) return false;
    for (long long n = 1; n <= axes; ++n) {
        const std::string number = std::to_string(n);
        if (single_positive_integer(cards, "ZNAXIS" + number) < 1) return false;
        const std::string tile = "ZTILE" + number;
        if (cards.count(tile) != 0 && single_positive_integer(cards, tile) < 1) return false;
    }
    return true;
}

bool extension_sound(const header_cards& cards) {
    return column_names_sound(cards) && (!logical_true(cards, "ZIMAGE") || tiling_sound(cards));
}

// The bytes of data that follow a header, rounded up to whole blocks; -1
// when the header's sizes make no sense (the walk then stops).
long long data_blocks_size(const header_cards& cards) {
    const long long bitpix = integer_value(cards, "BITPIX", 0);
    const long long axes = integer_value(cards, "NAXIS", 0);
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64) return -1;
    if (axes < 0 || axes > 999) return -1;
    long long elements = 0;
    if (axes > 0) {
        elements = 1;
        for (long long n = 1; n <= axes; ++n) {
            const long long length = integer_value(cards, "NAXIS" + std::to_string(n), 0);
            if (length < 0 || (length > 0 && elements > INT64_MAX / 4 / length)) return -1;
            elements *= length;
        }
    }
    const long long extra = integer_value(cards, "PCOUNT", 0);
    const long long groups = integer_value(cards, "GCOUNT", 1);
    if (extra < 0 || groups < 0 || extra > INT64_MAX / 4 - elements) return -1;
    elements += extra;
    if (groups > 0 && elements > INT64_MAX / 16 / groups) return -1;
    const long long bytes = std::llabs(bitpix) / 8 * groups * elements;
    return (bytes + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
}

// Judges every header that starts a block after the first and opens with
// "XTENSION=": every unit CFITSIO can move to starts so, wherever its
// reading of a damaged header puts it.
bool every_extension_sound(FILE* file) {
    char start[9];
    for (long long block = 1;; ++block) {
        if (fseeko(file, static_cast<off_t>(block * BLOCK_SIZE), SEEK_SET) != 0) return true;
        if (std::fread(start, 1, sizeof start, file) != sizeof start) return true;
        if (std::memcmp(start, "XTENSION=", sizeof start) != 0) continue;
        if (fseeko(file, static_cast<off_t>(block * BLOCK_SIZE), SEEK_SET) != 0) return true;
        header_cards cards;
        read_header(file, cards);
        if (!extension_sound(cards)) return false;
    }
}

}  // namespace

bool fits_headers_safe_to_visit(const char* path) {
    std::unique_ptr<FILE, file_closer> file(std::fopen(path, "rb"));
    if (!file) return true;
    for (bool primary = true;; primary = false) {
        header_cards cards;
        // A header without a proper END card may still be one that CFITSIO
        // reads (it ends it by its own rules), so its cards are judged too.
        const header_end end = read_header(file.get(), cards);
        if (end == header_end::no_more_units) return true;
        if (!primary && !extension_sound(cards)) return false;
        if (end == header_end::cut_short) return every_extension_sound(file.get());
        // Sizes that make no sense here may still be read by CFITSIO in its
        // own way: then every later header is judged instead of the walk.
        const long long skip = data_blocks_size(cards);
        if (skip < 0 || skip > INT64_MAX / 2) return every_extension_sound(file.get());
        if (fseeko(file.get(), static_cast<off_t>(skip), SEEK_CUR) != 0) return every_extension_sound(file.get());
    }
}
