// The sky position of a pixel through the subject's celestial WCS (wcslib):
// the reference pixel gives the reference position, a step along a CD axis
// the step on the sky; a header without WCS gives nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "image/celestial_wcs.h"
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

}  // namespace
