// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gzip_fits_header.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/regular_file.h"

namespace {

// Reads the primary header of a gzip-compressed FITS file through zlib and picks values out of its
// cards. gzip_fits_header hands back the cards as one string of 80-character pieces,
// fits_card_value searches such a string, and fits_claimed_image uses that search to work out how
// many bytes the image data takes. The functions keep no state between calls.
constexpr std::size_t CARD = 80;
constexpr std::size_t BLOCK = 2880;
// A primary header longer than this is not one the scan needs to read.
constexpr std::size_t MOST_HEADER_BLOCKS = 100;

struct gz_closer {
    void operator()(gzFile file) const { gzclose(file); }
};

// The blanks that pad the name to eight characters are dropped, so comparisons are with the whole
// name: a search for NAXIS does not stop at NAXIS1.
std::string keyword_of(const std::string& card) {
    std::string keyword = card.substr(0, 8);
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    return keyword;
}

}  // namespace

bool is_gzip_file(const std::string& path) {
    // Only a regular file: a FIFO would hold the open up.
    FILE* file = open_regular_for_reading(path, "rb");
    if (file == nullptr) return false;
    unsigned char signature[2] = {0, 0};
    const bool read = std::fread(signature, 1, 2, file) == 2;
    std::fclose(file);
    return read && signature[0] == 0x1f && signature[1] == 0x8b;
}

std::optional<std::string> gzip_fits_header(const std::string& path) {
    if (!is_regular_file(path)) return std::nullopt;
    // gzread passes a file without the gzip signature through as it is, so an uncompressed FITS
    // header is read here too.
    std::unique_ptr<gzFile_s, gz_closer> file(gzopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::string cards;
    char block[BLOCK];
    for (std::size_t blocks = 0; blocks < MOST_HEADER_BLOCKS; ++blocks) {
        // A short count (end of file) or -1 (an error) both mean that no whole header block is
        // left to read.
        if (gzread(file.get(), block, BLOCK) != static_cast<int>(BLOCK)) return std::nullopt;
        for (std::size_t at = 0; at < BLOCK; at += CARD) {
            const std::string card(block + at, CARD);
            // cards is empty only at the first card, so the test for SIMPLE is made once.
            if (cards.empty() && card.rfind("SIMPLE  =", 0) != 0) return std::nullopt;
            cards += card;
            if (keyword_of(card) == "END") return cards;
        }
    }
    return std::nullopt;
}

std::optional<std::string> fits_card_value(const std::string& cards, const std::string& keyword) {
    for (std::size_t at = 0; at + CARD <= cards.size(); at += CARD) {
        const std::string card = cards.substr(at, CARD);
        // A card without "= " after its name, such as COMMENT, carries no value. The first card
        // that matches wins over later duplicates.
        if (keyword_of(card) != keyword || card.compare(8, 2, "= ") != 0) continue;
        std::size_t i = 10;
        while (i < CARD && card[i] == ' ') ++i;
        std::string value;
        if (i < CARD && card[i] == '\'') {
            for (++i; i < CARD; ++i) {
                if (card[i] == '\'') {
                    // Two quotes in a row stand for one inside the string: 'M''31' gives M'31. A
                    // single quote ends it.
                    if (i + 1 < CARD && card[i + 1] == '\'') {
                        value += '\'';
                        ++i;
                        continue;
                    }
                    break;
                }
                value += card[i];
            }
        } else {
            for (; i < CARD && card[i] != '/'; ++i) value += card[i];
        }
        while (!value.empty() && value.back() == ' ') value.pop_back();
        return value;
    }
    return std::nullopt;
}

std::optional<claimed_image> fits_claimed_image(const std::string& cards) {
    const auto bitpix = fits_card_value(cards, "BITPIX");
    const auto axes = fits_card_value(cards, "NAXIS");
    const auto width = fits_card_value(cards, "NAXIS1");
    const auto height = fits_card_value(cards, "NAXIS2");
    if (!bitpix || !axes || !width || !height) return std::nullopt;
    claimed_image image;
    image.bitpix = std::atoi(bitpix->c_str());
    image.width = std::atoll(width->c_str());
    image.height = std::atoll(height->c_str());
    // atoi gives 0 for text without a number, so an unreadable NAXIS is refused here as well.
    if (std::atoi(axes->c_str()) != 2 || image.width < 0 || image.height < 0) return std::nullopt;
    // BITPIX is negative for floating-point data: -32 gives 4 bytes.
    const long long bytes_per_pixel = std::llabs(static_cast<long long>(image.bitpix)) / 8;
    // Held within range: a claim beyond it is refused as too large anyway.
    const long long most = 1LL << 62;
    // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing.
    // The checks for a width of 0 and for less than one byte per pixel keep it from dividing by
    // zero.
    image.data_bytes = image.width > 0 && image.height > most / image.width / std::max(bytes_per_pixel, 1LL)
                           ? most
                           : image.width * image.height * bytes_per_pixel;
    return image;
}
