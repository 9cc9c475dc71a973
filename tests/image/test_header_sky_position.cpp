// SPDX-License-Identifier: GPL-3.0-or-later
// Where a header says its image looks: the WCS at the image centre first,
// then OBJCTRA/OBJCTDEC, then RA/DEC, in degrees or sexagesimal; and the
// folder scan's peek takes it from plain and gzip-compressed files alike.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "image/header_sky_position.h"
#include "image/import.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"

namespace {

// The format makes exactly 80 characters: the key padded or cut to 8, an equals sign and a space,
// and the value padded or cut to 70; the 81st byte is for the terminator. The fixed width matters
// because header_of joins cards with nothing between them.
std::string card(const std::string& key, const std::string& value) {
    char text[81];
    std::snprintf(text, sizeof text, "%-8.8s= %-70.70s", key.c_str(), value.c_str());
    return text;
}
std::string quoted(const std::string& value) { return "'" + value + "'"; }
// END has no value, so it is padded by hand: 3 + 77 = 80 characters.
std::string end_card() { return std::string("END") + std::string(77, ' '); }

// A TAN header of a 101 x 81 image whose reference pixel lies 60 pixels of
// 1" left of the centre at (ra, dec): CRVAL is 1' from the centre.
std::vector<std::string> offset_wcs_cards(double ra, double dec) {
    // CD1_1 is negative, so right ascension grows to the left and CRVAL1 exceeds ra by 60" divided
    // by cos(dec): at dec 47.2 that is 0.0167 / 0.679 = 0.0245 degrees. std::to_string keeps six
    // decimals, so the pixel scale becomes 0.000278, and 60 pixels of it put the centre about
    // 0.0008' off, just inside the 0.001' allowed below. The three size cards must stay first,
    // since one case drops them with wcs.begin() + 3.
    return {card("NAXIS", "2"),
            card("NAXIS1", "101"),
            card("NAXIS2", "81"),
            card("CTYPE1", quoted("RA---TAN")),
            card("CTYPE2", quoted("DEC--TAN")),
            card("CRPIX1", "-9"),  // 1-based: the centre is pixel 51
            card("CRPIX2", "41"),
            card("CRVAL1", std::to_string(ra + 60.0 / 3600.0 / std::cos(dec * M_PI / 180.0))),
            card("CRVAL2", std::to_string(dec)),
            card("CD1_1", std::to_string(-1.0 / 3600.0)),
            card("CD2_2", std::to_string(1.0 / 3600.0))};
}

std::string header_of(const std::vector<std::string>& cards) {
    std::string header;
    for (const std::string& c : cards) header += c;
    return header + end_card();
}

// Each text is read both as a right ascension and as a declination. Two or three fields are
// sexagesimal, and a right ascension then counts hours, so "12 30" is 12.5 hours or 187.5 degrees
// one way and 12.5 degrees the other.
TEST(coordinate_text, reads_degrees_and_sexagesimal_and_refuses_the_rest) {
    struct coordinate_case {
        const char* text;
        std::optional<double> ra;   // as a right ascension
        std::optional<double> dec;  // as a declination
    };
    // The refusals mark the limits: 24 hours and 360 degrees are already outside a right
    // ascension, a minus sign rules one out even on zero, minutes and seconds stop below 60, and a
    // minus on a later field is refused.
    const std::vector<coordinate_case> cases = {
        {"19 59 41.99", (19 + 59 / 60.0 + 41.99 / 3600.0) * 15, 19 + 59 / 60.0 + 41.99 / 3600.0},
        {"05:23:31.0127", (5 + 23 / 60.0 + 31.0127 / 3600.0) * 15, 5 + 23 / 60.0 + 31.0127 / 3600.0},
        {"  13:29:24.00 ", (13 + 29 / 60.0 + 24 / 3600.0) * 15, 13 + 29 / 60.0 + 24 / 3600.0},
        {"12 30", 187.5, 12.5},
        {"331.0334", 331.0334, std::nullopt},  // one number is degrees: beyond 90 for a declination
        {"-0.9253", std::nullopt, -0.9253},
        {"-00 30 00", std::nullopt, -0.5},  // the sign holds for a zero degree field
        {" -0:00:00.0", std::nullopt, -0.0},
        {"+11 48 43.00", (11 + 48 / 60.0 + 43 / 3600.0) * 15, 11 + 48 / 60.0 + 43 / 3600.0},
        {"-89 59 59.9", std::nullopt, -(89 + 59 / 60.0 + 59.9 / 3600.0)},
        {"24 00 00", std::nullopt, 24.0},  // no such right ascension
        {"360", std::nullopt, std::nullopt},
        {"91 00 00", std::nullopt, std::nullopt},
        {"12 60 00", std::nullopt, std::nullopt},
        {"12 30 60", std::nullopt, std::nullopt},
        {"1 2 3 4", std::nullopt, std::nullopt},
        {"12 -30", std::nullopt, std::nullopt},
        {"12h30m", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
    };
    for (const coordinate_case& c : cases) {
        const std::optional<double> ra = right_ascension_degrees(c.text);
        const std::optional<double> dec = declination_degrees(c.text);
        // Presence is asserted before the values, so inside the ifs below the expected optional
        // holds a value too and may be dereferenced.
        ASSERT_EQ(ra.has_value(), c.ra.has_value()) << c.text;
        ASSERT_EQ(dec.has_value(), c.dec.has_value()) << c.text;
        if (ra) {
            EXPECT_NEAR(*ra, *c.ra, 1e-9) << c.text;
        }
        if (dec) {
            EXPECT_NEAR(*dec, *c.dec, 1e-9) << c.text;
            // -0.0 lies within 1e-9 of 0.0, so only the sign bit shows whether " -0:00:00.0" kept
            // its minus.
            EXPECT_EQ(std::signbit(*dec), std::signbit(*c.dec)) << c.text;
        }
    }
}

TEST(header_sky_position, takes_the_wcs_centre_then_objctra_then_ra) {
    const std::vector<std::string> wcs = offset_wcs_cards(202.47, 47.2);
    const std::vector<std::string> object_keys = {card("OBJCTRA", quoted("08 51 20.1")),
                                                  card("OBJCTDEC", quoted("+11 48 43"))};
    // This pair gives (202.35, 47.26), several arcminutes from the WCS centre at (202.47, 47.2),
    // and OBJCTRA gives 132.83, so the position returned tells which source was used.
    const std::vector<std::string> pointing = {card("RA", quoted("13:29:24.00")), card("DEC", quoted("47:15:34"))};
    const std::vector<std::string> degrees = {card("RA", "331.0334"), card("DEC", "-0.9253")};
    // Cards keep the order of the parts. The cases put the source that should win last, so taking
    // the first usable card would fail them.
    auto joined = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> cards;
        for (const auto& part : parts) cards.insert(cards.end(), part.begin(), part.end());
        return cards;
    };
    struct header_case {
        const char* what;
        std::vector<std::string> cards;
        std::optional<sky_position> position;
    };
    const sky_position objct{(8 + 51 / 60.0 + 20.1 / 3600.0) * 15, 11 + 48 / 60.0 + 43 / 3600.0};
    const sky_position ra_dec{(13 + 29 / 60.0 + 24 / 3600.0) * 15, 47 + 15 / 60.0 + 34 / 3600.0};
    const std::vector<header_case> cases = {
        {"the WCS at the image centre, not at CRVAL", wcs, sky_position{202.47, 47.2}},
        {"the WCS before the keywords", joined({pointing, object_keys, wcs}), sky_position{202.47, 47.2}},
        {"OBJCTRA before RA", joined({pointing, object_keys}), objct},
        {"RA and DEC in sexagesimal", pointing, ra_dec},
        {"RA and DEC in degrees", degrees, sky_position{331.0334, -0.9253}},
        {"half a pair is passed over", joined({{card("OBJCTRA", quoted("08 51 20.1"))}, pointing}), ra_dec},
        {"a value that is no coordinate", {card("RA", quoted("unknown")), card("DEC", quoted("+10"))}, std::nullopt},
        {"a WCS without the image size", joined({{wcs.begin() + 3, wcs.end()}, degrees}),
         sky_position{331.0334, -0.9253}},
        {"nothing", {card("OBJECT", quoted("M51"))}, std::nullopt},
    };
    for (const header_case& c : cases) {
        const std::optional<sky_position> position = header_sky_position(header_of(c.cards));
        ASSERT_EQ(position.has_value(), c.position.has_value()) << c.what;
        if (!position) continue;
        // The distance is an angle on the sky, so an error in right ascension is not overstated at
        // high declination. A reader that returned CRVAL would be 1' off, a thousand times the
        // limit.
        EXPECT_LT(sky_separation_arcmin(*position, *c.position), 0.001) << c.what;
    }
}

TEST(sky_separation, is_the_angle_on_the_sphere) {
    EXPECT_NEAR(sky_separation_arcmin({10.0, 0.0}, {10.0, 1.0}), 60.0, 1e-9);
    // The limit is looser here because 2 * 60 * cos(60) = 60' is the length along the parallel,
    // and the great circle is about 0.002' shorter.
    EXPECT_NEAR(sky_separation_arcmin({10.0, 60.0}, {12.0, 60.0}), 2.0 * 60.0 * std::cos(M_PI / 3.0), 0.01);
    EXPECT_NEAR(sky_separation_arcmin({359.99, 0.0}, {0.01, 0.0}), 1.2, 1e-6);   // across 0h
    EXPECT_NEAR(sky_separation_arcmin({0.0, 90.0}, {180.0, 89.0}), 60.0, 1e-6);  // over the pole
    EXPECT_NEAR(sky_separation_arcmin({0.0, 0.0}, {180.0, 0.0}), 180.0 * 60.0, 1e-6);
}

class header_peek_files : public testing::Test {
protected:
    void SetUp() override {
        config_reset();
        reading.fits_path = folder.slash();
    }
    void TearDown() override { config_reset(); }
    temp_folder folder;
    import_settings reading;
};

TEST_F(header_peek_files, reads_the_position_of_plain_and_gzip_files_and_none_of_a_jpeg) {
    // The same header as a plain file (written by CFITSIO) and gzip-compressed.
    fits_fixture fixture;
    fixture.width = 101;
    fixture.height = 81;
    fixture.bitpix = 16;
    fixture.values.assign(101 * 81, 500.0);
    fixture.text_keys = {{"OBJECT", "Unknown "}, {"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}};
    fixture.number_keys = {
        {"CRPIX1", -9},   {"CRPIX2", 41},           {"CRVAL1", 202.47 + 60.0 / 3600.0 / std::cos(47.2 * M_PI / 180.0)},
        {"CRVAL2", 47.2}, {"CD1_1", -1.0 / 3600.0}, {"CD2_2", 1.0 / 3600.0}};
    write_fits_fixture(folder.slash() + "plain.fits", fixture);
    {
        // The packed file holds the very bytes of the plain one, so a difference in the result
        // comes from the gzip path. gzclose has to run before the peek, as it writes out what zlib
        // still buffers.
        const std::string bytes = read_text_file(folder.path() / "plain.fits");
        gzFile file = gzopen((folder.slash() + "packed.fits.gz").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(file);
    }
    // The file is empty, so NGC1 can only come from its name.
    write_text_file(folder.path() / "ngc1_v.jpg", "");

    for (const char* name : {"plain.fits", "packed.fits.gz"}) {
        const std::optional<header_peek> peeked = fits_header_peek(name, reading);
        ASSERT_TRUE(peeked) << name;
        EXPECT_EQ(peeked->identifier, "UNKNOWN") << name;
        EXPECT_EQ(peeked->object, "Unknown") << name;
        ASSERT_TRUE(peeked->position) << name;
        EXPECT_LT(sky_separation_arcmin(*peeked->position, {202.47, 47.2}), 0.001) << name;
    }
    // A JPEG still gives a result, with an identifier but no position; a file that does not exist
    // gives no result at all.
    const std::optional<header_peek> jpeg = fits_header_peek("ngc1_v.jpg", reading);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->identifier, "NGC1");
    EXPECT_FALSE(jpeg->position);
    EXPECT_FALSE(fits_header_peek("absent.fits", reading));
}

}  // namespace
