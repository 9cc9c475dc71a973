// SPDX-License-Identifier: GPL-3.0-or-later
// A sky position as the readout writes it: hours, minutes and seconds of
// right ascension, signed degrees, minutes and seconds of declination, each
// rounded as a whole so that a carry reaches the minutes, hours and degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "image/sky_position_text.h"

namespace {

struct sky_text_case {
    double ra, dec;
    const char* text;
};

class sky_position_texts : public testing::TestWithParam<sky_text_case> {};

TEST_P(sky_position_texts, read_as_an_observer_writes_them) {
    EXPECT_EQ(sky_position_text({GetParam().ra, GetParam().dec}), GetParam().text);
}

// 1 second of time is 1/240 degree.
INSTANTIATE_TEST_SUITE_P(
    image, sky_position_texts,
    testing::Values(sky_text_case{188.73625, 12.58222222, "RA 12h34m56.7s Dec +12\u00b034'56\""},
                    sky_text_case{339.2669, 34.4160, "RA 22h37m04.1s Dec +34\u00b024'58\""},
                    // Just below a whole minute and a whole degree: the carry.
                    sky_text_case{(3600 - 0.04) / 240.0, 1.0 - 0.2 / 3600, "RA 01h00m00.0s Dec +01\u00b000'00\""},
                    // Within the last tenth of a second of the day: 0h again.
                    sky_text_case{360.0 - 0.01 / 240.0, -0.5, "RA 00h00m00.0s Dec -00\u00b030'00\""},
                    sky_text_case{-15.0, -89.99999, "RA 23h00m00.0s Dec -90\u00b000'00\""},
                    // South by less than half a second of arc rounds to no sign.
                    sky_text_case{0.0, -0.1 / 3600, "RA 00h00m00.0s Dec +00\u00b000'00\""},
                    sky_text_case{80.75, -0.96305, "RA 05h23m00.0s Dec -00\u00b057'47\""}));

TEST(sky_position_text, is_empty_for_a_position_that_is_not_a_number) {
    EXPECT_EQ(sky_position_text({std::nan(""), 10.0}), "");
    EXPECT_EQ(sky_position_text({10.0, INFINITY}), "");
}

}  // namespace
