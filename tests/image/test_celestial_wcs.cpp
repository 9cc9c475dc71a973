// SPDX-License-Identifier: GPL-3.0-or-later
// The sky position of a pixel through the subject's celestial WCS (wcslib):
// the reference pixel gives the reference position, a step along a CD axis
// the step on the sky; a header without WCS gives nothing. The cache of the
// readout parses a file's header once, and again when the file changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image/celestial_wcs.h"
#include "image/celestial_wcs_cache.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"

namespace {

fits_fixture tan_fixture() {
    fits_fixture fixture;
    fixture.width = 100;
    fixture.height = 80;
    fixture.bitpix = 20;  // unsigned 16-bit
    fixture.values.assign(100 * 80, 1000.0);
    fixture.text_keys = {{"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}};
    return fixture;
}

TEST(celestial_wcs, a_tan_header_gives_the_sky_position_and_none_gives_nothing) {
    temp_folder folder;
    const std::string path = folder.slash() + "wcs.fits";
    fits_fixture fixture = tan_fixture();
    fixture.number_keys = {{"CRPIX1", 50.5}, {"CRPIX2", 40.5}, {"CRVAL1", 339.2669}, {"CRVAL2", 34.4160},
                           {"CD1_1", -0.0002}, {"CD1_2", 0.0},   {"CD2_1", 0.0},       {"CD2_2", 0.0002}};
    write_fits_fixture(path, fixture);
    // CRPIX is 1-based: the 0-based pixel (49.5, 39.5).
    const std::optional<sky_position> centre = fits_pixel_to_sky(path, 49.5, 39.5);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->ra_degrees, 339.2669, 1e-9);
    EXPECT_NEAR(centre->dec_degrees, 34.4160, 1e-9);
    // 10 px up is 0.002 degree north; 10 px right 0.002 degree of arc east to west.
    const std::optional<sky_position> north = fits_pixel_to_sky(path, 49.5, 49.5);
    ASSERT_TRUE(north);
    EXPECT_NEAR(north->dec_degrees - 34.4160, 0.002, 1e-6);
    const std::optional<sky_position> west = fits_pixel_to_sky(path, 59.5, 39.5);
    ASSERT_TRUE(west);
    EXPECT_NEAR((west->ra_degrees - 339.2669) * std::cos(34.4160 * 3.14159265358979 / 180.0), -0.002, 1e-6);

    const std::string plain = folder.slash() + "plain.fits";
    fits_fixture without = tan_fixture();
    without.text_keys.clear();
    write_fits_fixture(plain, without);
    EXPECT_FALSE(fits_pixel_to_sky(plain, 10, 10));
    EXPECT_FALSE(fits_pixel_to_sky(folder.slash() + "missing.fits", 10, 10));
}

// A TAN header whose reference pixel (49.5, 39.5) lies at (ra, 34.416).
void write_tan_file(const std::string& path, double ra) {
    fits_fixture fixture = tan_fixture();
    fixture.number_keys = {{"CRPIX1", 50.5}, {"CRPIX2", 40.5}, {"CRVAL1", ra},    {"CRVAL2", 34.4160},
                           {"CD1_1", -0.0002}, {"CD1_2", 0.0},  {"CD2_1", 0.0},    {"CD2_2", 0.0002}};
    write_fits_fixture(path, fixture);
}

TEST(celestial_wcs_cache, reads_a_header_once_and_again_when_the_file_changes) {
    temp_folder folder;
    const std::string path = folder.slash() + "wcs.fits";
    write_tan_file(path, 339.2669);
    celestial_wcs_cache cache;
    for (int i = 0; i < 3; ++i) {
        celestial_wcs* wcs = cache.wcs_of(path);
        ASSERT_NE(wcs, nullptr);
        const std::optional<sky_position> sky = wcs->sky_of(59.5, 49.5);
        const std::optional<sky_position> direct = fits_pixel_to_sky(path, 59.5, 49.5);
        ASSERT_TRUE(sky && direct);
        EXPECT_EQ(sky->ra_degrees, direct->ra_degrees);
        EXPECT_EQ(sky->dec_degrees, direct->dec_degrees);
    }
    EXPECT_EQ(cache.headers_read(), 1);

    // Written again with another reference position: read anew.
    write_tan_file(path, 10.0);
    const std::optional<sky_position> moved = cache.wcs_of(path)->sky_of(49.5, 39.5);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->ra_degrees, 10.0, 1e-9);
    EXPECT_EQ(cache.headers_read(), 2);

    // A header without a WCS, and a missing file, give none, and are
    // remembered as such.
    const std::string plain = folder.slash() + "plain.fits";
    fits_fixture without = tan_fixture();
    without.text_keys.clear();
    write_fits_fixture(plain, without);
    const std::string missing = folder.slash() + "missing.fits";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cache.wcs_of(plain), nullptr);
        EXPECT_EQ(cache.wcs_of(missing), nullptr);
    }
    EXPECT_EQ(cache.headers_read(), 4);
    EXPECT_NE(cache.wcs_of(path), nullptr);
    EXPECT_EQ(cache.headers_read(), 4);
}

TEST(celestial_wcs_cache, keeps_the_files_asked_for_last) {
    temp_folder folder;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i <= celestial_wcs_cache::CAPACITY; ++i) {
        paths.push_back(folder.slash() + "f" + std::to_string(i) + ".fits");
        write_tan_file(paths.back(), 10.0 + static_cast<double>(i));
    }
    celestial_wcs_cache cache;
    // The first file asked again between the others stays; the second, not
    // asked since, gives way to the last.
    for (std::size_t i = 0; i < celestial_wcs_cache::CAPACITY; ++i) {
        cache.wcs_of(paths[i]);
        cache.wcs_of(paths[0]);
    }
    cache.wcs_of(paths[celestial_wcs_cache::CAPACITY]);
    const int read = cache.headers_read();
    EXPECT_EQ(read, static_cast<int>(celestial_wcs_cache::CAPACITY) + 1);
    const std::optional<sky_position> first = cache.wcs_of(paths[0])->sky_of(49.5, 39.5);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->ra_degrees, 10.0, 1e-9);
    EXPECT_EQ(cache.headers_read(), read);
    const std::optional<sky_position> second = cache.wcs_of(paths[1])->sky_of(49.5, 39.5);
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->ra_degrees, 11.0, 1e-9);
    EXPECT_EQ(cache.headers_read(), read + 1);
}

}  // namespace
