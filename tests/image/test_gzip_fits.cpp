// SPDX-License-Identifier: GPL-3.0-or-later
// A gzip-compressed FITS file is judged by the header at its start: the
// folder scan peeks at it without unpacking it, and an import refuses what
// it claims before the library unpacks all of it into memory.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/gzip_fits_header.h"
#include "image/gzip_unpacked_size.h"
#include "image/import.h"
#include "platform/memory_budget.h"
#include "support/fits_fixture.h"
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
        reading.fits_path = folder.slash();
    }
    void TearDown() override { config_reset(); }
    temp_folder folder;
    import_settings reading;
    error_recorder errors;
};

// 60000 x 60000 pixels: 7.2 GB unpacked, from a file of a few kilobytes.
TEST_F(gzip_fits, a_claimed_size_bomb_is_peeked_at_and_refused_without_unpacking) {
    write_claim(folder.slash() + "bomb.fits.gz", 60000, 60000, "NGC 7331");
    int date = 0, time = 0;
    const std::optional<std::string> object = fits_object_peek("bomb.fits.gz", reading, &date, &time);
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, "NGC7331");
    EXPECT_EQ(date, 20050102);
    EXPECT_EQ(time, 30405);

    EXPECT_EQ(import_fits("bomb.fits.gz", reading), nullptr);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0].rfind("import_fits: Image size {60000,60000} is too large. Fatal error.\n", 0), 0u)
        << errors.messages()[0];
    EXPECT_NE(errors.messages()[0].find("bomb.fits.gz: the compressed file claims it"), std::string::npos);
}

// A 100 x 100 16-bit image, compressed at path: the primary unit is 2880
// bytes of header and 20160 of data.
void write_small_gzip_image(const std::string& plain, const std::string& path) {
    std::vector<double> values(100 * 100);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 100.0 + static_cast<double>(i % 977);
    write_fits_fixture(plain, {100, 100, USHORT_IMG, values, {}});
    const std::string bytes = read_text_file(plain);
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(file);
}

// Writes claim as the gzip trailer's unpacked size (its last four bytes).
void set_trailer_claim(const std::string& path, std::uint32_t claim) {
    std::string bytes = read_text_file(path);
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<char>((claim >> (8 * i)) & 0xff);
    write_text_file(path, bytes);
}

// A trailer that cannot be true is refused before the library allocates what
// it claims (3.8 GB from a file of a few kilobytes); the true one is read.
TEST_F(gzip_fits, a_trailer_that_contradicts_the_file_is_refused_before_the_library_opens_it) {
    struct case_ {
        const char* name;
        std::optional<std::uint32_t> claim;  // nothing: the true trailer
        const char* says;                    // in the message; null: imported
    };
    const case_ cases[] = {
        {"true", std::nullopt, nullptr},
        {"gigabytes", 3800000000u, "more than its "},
        {"less_than_the_header", 4000u, "less than the 23040 bytes of the image its header describes"},
        {"zero", 0u, "less than the 23040 bytes"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        const std::string name = std::string(c.name) + ".fits.gz";
        write_small_gzip_image(folder.slash() + c.name + ".fits", folder.slash() + name);
        if (c.claim) set_trailer_claim(folder.slash() + name, *c.claim);
        image_ptr image = import_fits(name.c_str(), reading);
        if (c.says == nullptr) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->width, 100);
            EXPECT_TRUE(errors.messages().empty());
            continue;
        }
        EXPECT_EQ(image, nullptr);
        ASSERT_EQ(errors.messages().size(), 1u);
        const std::string& message = errors.messages()[0];
        EXPECT_EQ(message.rfind("import_fits: The compressed file " + folder.slash() + name +
                                    " contradicts itself: its gzip trailer claims " +
                                    std::to_string(*c.claim) + " bytes unpacked, ",
                                0),
                  0u)
            << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

// The bytes the library allocates for a compressed file, as it reads the
// trailer, and whether the claim can be true.
TEST(gzip_unpacked_size, a_claim_is_checked_against_the_compressed_bytes_and_the_header) {
    constexpr long long GB4 = 1LL << 32;
    struct case_ {
        long long compressed;
        long long claimed;
        long long primary;
        bool contradiction;
    };
    const case_ cases[] = {
        {5000, 23040, 23040, false},
        {5000, 100000, 23040, false},  // extensions after the image may follow
        {5000, 5000 * 1032, 23040, true},
        {5000, 3800000000LL, 23040, true},
        {5000, 4000, 23040, true},
        // 875 KB can hold 900 MB: a 30000 x 30000 8-bit image.
        {875 * 1024, 900002880LL, 900002880LL, false},
        // Enough compressed bytes to wrap past 4 GB: a small claim may be right.
        {5 * 1024 * 1024, 4000 + GB4, 23040, false},
        {5 * 1024 * 1024, 4000, 23040, false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(std::to_string(c.compressed) + " compressed, " + std::to_string(c.claimed) + " claimed");
        const gzip_unpacked_size size{c.compressed, c.claimed};
        EXPECT_EQ(!gzip_claim_contradiction(size, c.primary).empty(), c.contradiction)
            << gzip_claim_contradiction(size, c.primary);
        EXPECT_EQ(gzip_unpack_bytes(size, c.primary), std::max(c.claimed, c.primary));
    }
    claimed_image image;
    image.data_bytes = 20000;
    EXPECT_EQ(primary_unit_bytes(8 * 80, image), 2880 + 20160);
}

// The library reads a trailer below the compressed size of a file over
// 10000 bytes as 4 GB more: that is what it would allocate.
TEST_F(gzip_fits, the_trailer_is_read_as_the_library_reads_it) {
    struct case_ {
        std::size_t size;
        std::uint32_t isize;
        long long claimed;
    };
    for (const case_& c : {case_{9000, 100, 100}, case_{20000, 30000, 30000}, case_{20000, 100, 100 + (1LL << 32)},
                           case_{20000, 0xffffffffu, 0xffffffffLL}}) {
        SCOPED_TRACE(c.size);
        const std::string path = folder.slash() + "trailer.gz";
        write_text_file(path, std::string(c.size, 'x'));
        set_trailer_claim(path, c.isize);
        const std::optional<gzip_unpacked_size> read = gzip_trailer_size(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->compressed_bytes, static_cast<long long>(c.size));
        EXPECT_EQ(read->claimed_bytes, c.claimed);
    }
    write_text_file(folder.slash() + "short.gz", std::string(10, 'x'));
    EXPECT_EQ(gzip_trailer_size(folder.slash() + "short.gz"), std::nullopt);
}

// Memory held for an image being read elsewhere in the process counts as
// taken: an import that would fit on its own is refused and says why, and
// succeeds once that memory is released.
TEST_F(gzip_fits, memory_held_for_other_images_is_not_counted_twice) {
    write_small_gzip_image(folder.slash() + "small.fits", folder.slash() + "small.fits.gz");
    for (const char* name : {"small.fits.gz", "small.fits"}) {
        SCOPED_TRACE(name);
        errors.clear();
        memory_reservation other;
        // As if other threads had been granted more than the machine has.
        constexpr std::int64_t PETABYTE = std::int64_t(1) << 50;
        ASSERT_EQ(other.hold_at_least(PETABYTE, PETABYTE), "");
        EXPECT_EQ(import_fits(name, reading), nullptr);
        ASSERT_EQ(errors.messages().size(), 1u);
        EXPECT_EQ(errors.messages()[0].rfind("import_fits: Not enough memory for the 100 x 100 image", 0), 0u)
            << errors.messages()[0];
        EXPECT_NE(errors.messages()[0].find("held for other images being read)"), std::string::npos)
            << errors.messages()[0];
        other.release();
        errors.clear();
        EXPECT_NE(import_fits(name, reading), nullptr);
        EXPECT_TRUE(errors.messages().empty());
        EXPECT_EQ(reserved_memory_bytes(), 0) << "an import holds its share only while it reads";
    }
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
