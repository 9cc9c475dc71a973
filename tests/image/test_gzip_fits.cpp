// A gzip-compressed FITS file is judged by the header at its start: the
// folder scan peeks at it without unpacking it, and an import refuses what
// it claims before the library unpacks all of it into memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "core/config.h"
#include "image/gzip_fits_header.h"
#include "image/import.h"
#include "platform/memory_budget.h"
#include "support/temp_folder.h"

namespace {

std::string card(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// A compressed file whose header claims width x height 16-bit pixels, with
// only zero bytes of data after it (enough to be a start of the data).
void write_claim(const std::string& path, long long width, long long height, const std::string& object) {
    std::string header = card("SIMPLE  =                    T") + card("BITPIX  =                   16") +
                         card("NAXIS   =                    2") +
                         card("NAXIS1  = " + std::string(20 - std::to_string(width).size(), ' ') + std::to_string(width)) +
                         card("NAXIS2  = " + std::string(20 - std::to_string(height).size(), ' ') + std::to_string(height)) +
                         card("OBJECT  = '" + object + "'") + card("DATE-OBS= '2005-01-02T03:04:05'") + card("END");
    header.resize(2880, ' ');
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    gzwrite(file, header.data(), static_cast<unsigned>(header.size()));
    const std::string zeros(1 << 20, '\0');
    gzwrite(file, zeros.data(), static_cast<unsigned>(zeros.size()));
    gzclose(file);
}

class gzip_fits : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        FITS_PATH = folder.slash();
    }
    void TearDown() override { config_reset(); }
    temp_folder folder;
    error_recorder errors;
};

// 60000 x 60000 pixels: 7.2 GB unpacked, from a file of a few kilobytes.
TEST_F(gzip_fits, a_claimed_size_bomb_is_peeked_at_and_refused_without_unpacking) {
    write_claim(folder.slash() + "bomb.fits.gz", 60000, 60000, "NGC 7331");
    int date = 0, time = 0;
    const std::optional<std::string> object = fits_object_peek("bomb.fits.gz", &date, &time);
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, "NGC7331");
    EXPECT_EQ(date, 20050102);
    EXPECT_EQ(time, 30405);

    EXPECT_EQ(import_fits("bomb.fits.gz"), nullptr);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0].rfind("import_fits: Image size {60000,60000} is too large. Fatal error.\n", 0), 0u)
        << errors.messages()[0];
    EXPECT_NE(errors.messages()[0].find("bomb.fits.gz: the compressed file claims it"), std::string::npos);
}

TEST(gzip_fits_header, cards_give_their_values_and_the_claimed_size) {
    const std::string cards = card("SIMPLE  =                    T") + card("BITPIX  =                  -32") +
                              card("NAXIS   =                    2") + card("NAXIS1  =                 1523") +
                              card("NAXIS2  =                 1020 / rows") + card("OBJECT  = 'O''Brien field  '") +
                              card("END");
    EXPECT_EQ(fits_card_value(cards, "OBJECT"), "O'Brien field");
    EXPECT_EQ(fits_card_value(cards, "NAXIS2"), "1020");
    EXPECT_EQ(fits_card_value(cards, "EXPTIME"), std::nullopt);
    const std::optional<claimed_image> claimed = fits_claimed_image(cards);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->width, 1523);
    EXPECT_EQ(claimed->height, 1020);
    EXPECT_EQ(claimed->data_bytes, 1523LL * 1020 * 4);
}

TEST(memory_budget, says_what_is_needed_and_what_is_there) {
    constexpr std::int64_t MB = 1024 * 1024;
    EXPECT_EQ(memory_shortfall(100 * MB, 200 * MB), "");
    EXPECT_EQ(memory_shortfall(300 * MB, 200 * MB), "300 MB needed, 200 MB available");
    EXPECT_EQ(memory_shortfall(300 * MB, -1), "");
    EXPECT_GT(available_memory_bytes(), 0);
}

}  // namespace
