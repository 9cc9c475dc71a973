// SPDX-License-Identifier: GPL-3.0-or-later
// The header cards a saved FITS file carries on from its source: which cards
// are taken, and how the writer puts them and its HISTORY lines in.
#include "image/fits_header_cards.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "image/fits_export.h"
#include "support/fits_fixture.h"
#include "support/real_observations.h"
#include "support/temp_folder.h"
#include "support/writer_readback.h"

namespace {

// A FITS card keeps its keyword in the first 8 columns, padded with blanks. Stripping the padding
// lets callers compare whole names: "DATE    = ..." gives "DATE", while "DATE-OBS= ..." gives
// "DATE-OBS". A card shorter than 8 characters is taken whole, and an empty one gives an empty
// keyword.
std::string keyword_of(const std::string& card) {
    std::string keyword = card.substr(0, 8);
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    return keyword;
}

// Compares the whole trimmed keyword, so counting DATE leaves out DATE-OBS.
long count_keyword(const std::vector<std::string>& cards, const std::string& keyword) {
    return std::count_if(cards.begin(), cards.end(), [&](const std::string& card) { return keyword_of(card) == keyword; });
}

// The cards with this keyword, in order.
std::vector<std::string> cards_of(const std::vector<std::string>& cards, const std::string& keyword) {
    std::vector<std::string> found;
    for (const std::string& card : cards) {
        if (keyword_of(card) == keyword) found.push_back(card);
    }
    return found;
}

class header_cards : public testing::Test {
protected:
    // Settings are reset on both sides of a test, so none are taken over from an earlier test or
    // left for a later one.
    void SetUp() override { config_reset(); }
    void TearDown() override { config_reset(); }

    // A float image with the cards of an observation, the structural cards a
    // writer makes anew, and a HISTORY and a COMMENT of its own.
    std::string write_source() {
        const std::string path = folder.slash() + "source.fits";
        fits_fixture fixture;
        fixture.width = 3;
        fixture.height = 2;
        fixture.bitpix = FLOAT_IMG;
        fixture.values = {1, 2, 3, 4, 5, 6};
        fixture.text_keys = {{"OBJECT", "NGC 7331"}, {"DATE-OBS", "2026-12-20T21:14:05.250"}, {"CTYPE1", "RA---TAN"}};
        // BSCALE 1 and BZERO 0 leave the pixel values as they are. They are here, with DATAMIN and
        // DATAMAX, as cards the copy has to drop.
        fixture.number_keys = {{"EXPTIME", 120.0}, {"CRVAL1", 339.2669}, {"BSCALE", 1.0}, {"BZERO", 0.0},
                               {"DATAMIN", 1.0},   {"DATAMAX", 6.0}};
        write_fits_fixture(path, fixture);
        fitsfile* file = nullptr;
        int status = 0;
        fits_open_diskfile(&file, path.c_str(), READWRITE, &status);
        fits_write_history(file, "flat-fielded", &status);
        fits_write_comment(file, "observer's note", &status);
        // Gives the source a DATE of its own, so that a copied one would show up as a second DATE
        // in the saved file.
        fits_write_date(file, &status);
        fits_close_file(file, &status);
        // CFITSIO calls do nothing once status is set, so this one check covers the whole chain.
        // It is an EXPECT because ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(status, 0);
        return path;
    }

    temp_folder folder;
    error_recorder errors;
};

TEST_F(header_cards, keeps_the_observation_and_leaves_the_layout_to_the_writer) {
    std::vector<std::string> cards;
    std::string error;
    ASSERT_TRUE(fits_observation_cards(write_source(), cards, error)) << error;
    std::vector<std::string> keywords;
    for (const std::string& card : cards) keywords.push_back(keyword_of(card));
    // The expected list is in the source's order: text keys, number keys, then the two added
    // afterwards. BSCALE, BZERO, DATAMIN, DATAMAX and DATE are missing from it on purpose.
    EXPECT_EQ(keywords, (std::vector<std::string>{"OBJECT", "DATE-OBS", "CTYPE1", "EXPTIME", "CRVAL1", "HISTORY",
                                                  "COMMENT"}));
    // Cards come at their full 80 characters, trailing blanks included.
    for (const std::string& card : cards) EXPECT_EQ(card.size(), 80u) << card;
}

TEST_F(header_cards, structural_keywords) {
    for (const char* keyword : {"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS12", "EXTEND", "XTENSION", "PCOUNT",
                                "BSCALE", "BZERO", "BLANK", "CHECKSUM", "DATASUM", "EXTNAME", "DATE", "END",
                                "ZBITPIX", "ZNAXIS2", "ZTILE1", "ZCMPTYPE", "ZNAME1", "ZVAL1", "TFORM1", "BAYERPAT",
                                "COLORTYP"}) {
        EXPECT_TRUE(is_structural_keyword(keyword)) << keyword;
    }
    // Several of these are near misses of structural names: DATE-OBS begins with DATE, NAXISX has
    // a letter where an axis number would be, and ZENITH begins with Z like the compression
    // keywords. Matching by prefix alone would lose them.
    for (const char* keyword : {"OBJECT", "DATE-OBS", "EXPTIME", "EXPOSURE", "FILTER", "TELESCOP", "INSTRUME",
                                "OBSERVER", "CRVAL1", "CD1_1", "NAXISX", "HISTORY", "COMMENT", "ZENITH"}) {
        EXPECT_FALSE(is_structural_keyword(keyword)) << keyword;
    }
}

TEST_F(header_cards, a_file_that_is_not_a_fits_image_gives_the_reason) {
    write_text_file(folder.path() / "notes.fits", "not a FITS file");
    for (const char* name : {"notes.fits", "missing.fits"}) {
        // Filled beforehand to show that a failed call empties the list rather than leaving old
        // cards in it.
        std::vector<std::string> cards = {"left from before"};
        std::string error;
        EXPECT_FALSE(fits_observation_cards(folder.slash() + name, cards, error));
        EXPECT_TRUE(cards.empty());
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

// The copy comes first, then the program's HISTORY, the notes' lines and
// the DATE card; the writer's own layout cards are there once each.
TEST_F(header_cards, the_writer_puts_them_before_its_history_and_date) {
    fits_header_notes notes;
    std::string error;
    ASSERT_TRUE(fits_observation_cards(write_source(), notes.cards, error)) << error;
    // The second line has 20 + 90 + 5 = 115 characters, more than the 72 a HISTORY card has room
    // for, so it has to be split.
    notes.history = {"Tarvelox aligned template", "Template: templates/" + std::string(90, 't') + ".fits"};
    image_record image;
    image.width = 3;
    image.height = 2;
    image.pixels = {10, 20, 30, 40, 50, 60};
    const std::string path = folder.slash() + "saved.fits";
    int status = 0;
    fits_make(image, path, notes, status, false);
    ASSERT_EQ(status, 0);
    const fits_readback saved = readback_fits(path);
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.pixels, (std::vector<int>{10, 20, 30, 40, 50, 60}));
    for (const char* keyword : {"BITPIX", "NAXIS1", "BSCALE", "BZERO", "DATE", "OBJECT", "DATE-OBS", "EXPTIME",
                                "CRVAL1"}) {
        EXPECT_EQ(count_keyword(saved.cards, keyword), 1) << keyword;
    }
    // The source's DATAMIN describes its own pixels, 1 to 6, and would be false for the 10 to 60
    // saved here.
    EXPECT_EQ(count_keyword(saved.cards, "DATAMIN"), 0);
    const std::vector<std::string> history = cards_of(saved.cards, "HISTORY");
    // One copied card, the program's line, the first note and at least one card of the long note.
    // The indexing below relies on this.
    ASSERT_GE(history.size(), 4u);
    EXPECT_NE(history[0].find("flat-fielded"), std::string::npos);
    EXPECT_NE(history[1].find("File generated by TARVELOX Version 0.6.0"), std::string::npos);
    EXPECT_NE(history[2].find("Tarvelox aligned template"), std::string::npos);
    std::string rest;  // a long line goes on over several cards
    // Dropping the 8 keyword columns joins the text again. With 72 characters a card, the first
    // holds only 52 of the 90 t's, so a run of 60 is found only across the join.
    for (std::size_t i = 3; i < history.size(); ++i) rest += history[i].substr(8);
    EXPECT_NE(rest.find(std::string(60, 't')), std::string::npos) << rest;
    const auto last_history = std::find(saved.cards.begin(), saved.cards.end(), history.back());
    const auto date = std::find_if(saved.cards.begin(), saved.cards.end(),
                                   [](const std::string& card) { return keyword_of(card) == "DATE"; });
    // A missing DATE would give end() and pass here too; the count of 1 above rules that out.
    EXPECT_GT(date, last_history);
    EXPECT_TRUE(errors.messages().empty());
}

TEST_F(header_cards, a_card_fits_refuses_costs_only_that_card) {
    fits_header_notes notes;
    // FITS cards allow only printable characters, so the control character makes FILTER invalid.
    // It stands between two good cards because an error status left set would make CFITSIO skip
    // EXPTIME as well.
    notes.cards = {"OBJECT  = 'M 51'", std::string("FILTER  = 'r\x01'"), "EXPTIME =                 30.0"};
    image_record image;
    image.width = 1;
    image.height = 1;
    image.pixels = {7};
    const std::string path = folder.slash() + "one.fits";
    int status = 0;
    fits_make(image, path, notes, status, false);
    ASSERT_EQ(status, 0);
    const fits_readback saved = readback_fits(path);
    EXPECT_EQ(count_keyword(saved.cards, "OBJECT"), 1);
    EXPECT_EQ(count_keyword(saved.cards, "EXPTIME"), 1);
    EXPECT_EQ(count_keyword(saved.cards, "FILTER"), 0);
    EXPECT_TRUE(errors.messages().empty());
}

// A tile-compressed real frame: its image's header in the uncompressed form,
// none of the compression's cards.
TEST_F(header_cards, a_compressed_real_frame_gives_its_observation_cards) {
    const std::filesystem::path real = real_observations_folder();
    if (real.empty()) GTEST_SKIP() << "the real observations are not here";
    std::vector<std::string> cards;
    std::string error;
    ASSERT_TRUE(fits_observation_cards((real / "pds110-lco-ogg/ogg0m404-kb82-20170815-1160-e91.fits.fz").string(),
                                       cards, error))
        << error;
    for (const char* keyword : {"OBJECT", "DATE-OBS", "EXPTIME", "FILTER", "CRVAL1"}) {
        EXPECT_EQ(count_keyword(cards, keyword), 1) << keyword;
    }
    // Cards such as ZBITPIX or ZTILE1 would turn up here if the header of the table holding the
    // tiles were copied as it stands.
    for (const std::string& card : cards) EXPECT_FALSE(is_structural_keyword(keyword_of(card))) << card;
}

}  // namespace
