// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the gzip header peek, on the input compressed with gzip (so
// that the card reading sees the input's own bytes) and on the input as it
// stands (so that zlib sees damaged streams); also the card value and the
// claimed image size read from the input as header cards.
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "image/gzip_fits_header.h"

namespace {

constexpr std::size_t CARD = 80;
constexpr std::size_t MOST_HEADER_BYTES = 100 * 2880;

std::string write_compressed(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_scratch_folder() + "input.fits.gz";
    gzFile file = gzopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && gzwrite(file, data, static_cast<unsigned>(size)) != static_cast<int>(size)) std::abort();
    if (gzclose(file) != Z_OK) std::abort();
    return path;
}

// What every header the peek hands back must be.
void check_cards(const std::optional<std::string>& cards, const char* which) {
    if (!cards) return;
    fuzz_expect(!cards->empty() && cards->size() % CARD == 0, "a peeked header is whole cards", which);
    fuzz_expect(cards->size() <= MOST_HEADER_BYTES, "a peeked header is at most 100 blocks", which);
    fuzz_expect(cards->rfind("SIMPLE  =", 0) == 0, "a peeked header starts with SIMPLE", which);
    if (cards->size() >= CARD) {
        const std::string last = cards->substr(cards->size() - CARD, 8);
        fuzz_expect(last == "END     ", "a peeked header ends with its END card", which);
    }
}

}  // namespace

int fuzz_gzip_header(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string compressed = write_compressed(data, size);
    fuzz_expect(is_gzip_file(compressed), "a file written by gzip is taken for one");
    const std::optional<std::string> cards = gzip_fits_header(compressed);
    check_cards(cards, "compressed");
    if (cards) {
        fuzz_expect(input.compare(0, cards->size(), *cards) == 0, "the peeked header is the start of what was packed");
    }

    const std::string raw = fuzz_write_input("input.raw", data, size);
    fuzz_expect(is_gzip_file(raw) == (size >= 2 && data[0] == 0x1f && data[1] == 0x8b),
                "a file is taken for gzip exactly when it starts with the signature");
    check_cards(gzip_fits_header(raw), "as it stands");

    for (const char* keyword : {"OBJECT", "DATE-OBS", "NAXIS1"}) {
        const std::optional<std::string> value = fits_card_value(input, keyword);
        if (!value) continue;
        fuzz_expect(value->size() < CARD, "a card value fits in its card", keyword);
        fuzz_expect(value->empty() || value->back() != ' ', "a card value has no trailing blanks", keyword);
    }
    if (const std::optional<claimed_image> claimed = fits_claimed_image(input)) {
        fuzz_expect(claimed->width >= 0 && claimed->height >= 0, "a claimed image has no negative size");
        fuzz_expect(claimed->data_bytes >= 0 && claimed->data_bytes <= (1LL << 62),
                    "a claimed data size lies between 0 and 2^62 bytes");
    }
    return 0;
}
