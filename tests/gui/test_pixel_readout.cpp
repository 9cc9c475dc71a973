// SPDX-License-Identifier: GPL-3.0-or-later
// The readout's text for one pixel, and what it reads for each slot: the
// value as the file holds it for a floating-point image, the signed
// difference and its signal to noise on the Result, the matched template on
// the aligned slot, and the sky position through the WCS of the file whose
// frame the slot is in. No window: these are the readout's own functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "image/celestial_wcs.h"
#include "image/display_transform.h"
#include "image/sky_position_text.h"
#include "support/fits_fixture.h"
#include "support/temp_folder.h"
#include "viewer/pixel_readout.h"

namespace {

constexpr float NO_NUMBER = NAN;

// A 4 x 3 image of pixel values, with the file's values when given.
image_ptr small_image(const std::vector<std::int32_t>& pixels, const std::vector<float>& file_values = {},
                      double sky_noise = 0.0) {
    image_ptr image = image_create(4, 3, 1000);
    for (std::size_t i = 0; i < pixels.size(); ++i) image->pixels[i] = pixels[i];
    image->file_values.assign(file_values.begin(), file_values.end());
    if (!file_values.empty()) image->file_values.resize(image->pixels.size(), 1000.0f);
    image->sky_noise = sky_noise;
    return image;
}

struct text_case {
    const char* name;
    std::function<image_ptr()> image;
    bool difference;
    int x, y;
    const char* text;
};

class readout_texts : public testing::TestWithParam<text_case> {};

TEST_P(readout_texts, say_what_the_pixel_holds) {
    const image_ptr image = GetParam().image();
    readout_source source;
    source.image = image.get();
    source.holds_difference = GetParam().difference;
    EXPECT_EQ(pixel_readout_text(source, GetParam().x, GetParam().y), GetParam().text);
}

const std::int32_t Z = DIFFERENCE_ZERO;

INSTANTIATE_TEST_SUITE_P(
    viewer, readout_texts,
    testing::Values(
        text_case{"integer", [] { return small_image({12907}); }, false, 0, 0, "Pixel value: 12907  (0,0)"},
        text_case{"blank", [] { return small_image({1, BLANK_VALUE}); }, false, 1, 0, "Pixel value: blank  (1,0)"},
        text_case{"right_of_the_image", [] { return small_image({}); }, false, 4, 0, PIXEL_READOUT_IDLE},
        text_case{"below_the_image", [] { return small_image({}); }, false, 0, 3, PIXEL_READOUT_IDLE},
        text_case{"left_of_the_image", [] { return small_image({}); }, false, -1, 0, PIXEL_READOUT_IDLE},
        text_case{"no_image", [] { return image_ptr(); }, false, 0, 0, PIXEL_READOUT_IDLE},
        // A floating-point file's value in as few digits as give it back.
        text_case{"float", [] { return small_image({185}, {185.9258f}); }, false, 0, 0,
                  "Pixel value: 185.9258  (0,0)"},
        text_case{"float_of_one_digit", [] { return small_image({1, 0}, {1.0f, 0.1f}); }, false, 1, 0,
                  "Pixel value: 0.1  (1,0)"},
        text_case{"float_beyond_six_digits",
                  [] { return small_image({1, 1, 1, 1, 1, 40000}, {1, 1, 1, 1, 1, 123456.79f}); }, false, 1, 1,
                  "Pixel value: 123456.79  (1,1)"},
        text_case{"float_outside_the_valid_range", [] { return small_image({BLANK_VALUE}, {-3.25f}); }, false, 0,
                  0, "Pixel value: blank (file -3.25)  (0,0)"},
        text_case{"float_saturated", [] { return small_image({BLANK_VALUE}, {70234.5f}); }, false, 0, 0,
                  "Pixel value: blank (file 70234.5)  (0,0)"},
        text_case{"float_undefined", [] { return small_image({BLANK_VALUE}, {NO_NUMBER}); }, false, 0, 0,
                  "Pixel value: blank  (0,0)"},
        // The difference about DIFFERENCE_ZERO, over the image's noise.
        text_case{"brighter_now", [] { return small_image({Z + 2492}, {}, 300.0); }, true, 0, 0,
                  "Difference: +2492, S/N +8.3  (0,0)"},
        text_case{"fainter_now", [] { return small_image({Z - 150}, {}, 300.0); }, true, 0, 0,
                  "Difference: -150, S/N -0.5  (0,0)"},
        text_case{"no_change", [] { return small_image({Z}, {}, 300.0); }, true, 0, 0,
                  "Difference: +0, S/N +0.0  (0,0)"},
        text_case{"difference_of_unknown_noise", [] { return small_image({Z + 2492}, {}, 0.0); }, true, 0, 0,
                  "Difference: +2492  (0,0)"},
        text_case{"difference_blank", [] { return small_image({BLANK_VALUE}, {}, 300.0); }, true, 0, 0,
                  "Pixel value: blank  (0,0)"},
        // The same pixels not taken for a difference read as they are.
        text_case{"result_that_is_no_difference", [] { return small_image({Z + 2492}, {}, 300.0); }, false, 0, 0,
                  "Pixel value: 35260  (0,0)"}),
    [](const testing::TestParamInfo<text_case>& info) { return std::string(info.param.name); });

// A 100 x 80 16-bit image whose TAN header puts its pixel (49, 39) at
// (ra, dec).
void write_tan_file(const std::string& path, double ra, double dec) {
    fits_fixture fixture;
    fixture.width = 100;
    fixture.height = 80;
    fixture.bitpix = 20;  // unsigned 16-bit
    fixture.values.assign(100 * 80, 1000.0);
    fixture.text_keys = {{"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}};
    fixture.number_keys = {{"CRPIX1", 50.0}, {"CRPIX2", 40.0}, {"CRVAL1", ra},   {"CRVAL2", dec},
                           {"CD1_1", -0.0002}, {"CD1_2", 0.0},  {"CD2_1", 0.0},   {"CD2_2", 0.0002}};
    write_fits_fixture(path, fixture);
}

std::string sky_text_of(const std::string& path, int x, int y) {
    const std::optional<sky_position> sky = fits_pixel_to_sky(path, x, y);
    return sky ? "  " + sky_position_text(*sky) : "(no sky position)";
}

TEST(pixel_readout, gives_the_sky_position_through_the_wcs) {
    temp_folder folder;
    const std::string path = folder.slash() + "wcs.fits";
    write_tan_file(path, 339.2669, 34.4160);
    const std::unique_ptr<celestial_wcs> wcs = celestial_wcs::read(path);
    ASSERT_NE(wcs, nullptr);
    image_ptr image = image_create(100, 80, 1234);
    image->at(7, 8) = BLANK_VALUE;
    readout_source source{image.get(), false, wcs.get()};
    EXPECT_EQ(pixel_readout_text(source, 60, 50), "Pixel value: 1234  (60,50)" + sky_text_of(path, 60, 50));
    EXPECT_EQ(pixel_readout_text(source, 49, 39), "Pixel value: 1234  (49,39)  RA 22h37m04.1s Dec +34\u00b024'58\"");
    // A blank pixel still lies somewhere on the sky; outside the image nothing does.
    EXPECT_EQ(pixel_readout_text(source, 7, 8), "Pixel value: blank  (7,8)" + sky_text_of(path, 7, 8));
    EXPECT_EQ(pixel_readout_text(source, 100, 8), PIXEL_READOUT_IDLE);
}

// What each slot reads: its image as shown and the WCS of its frame's file.
TEST(pixel_readout, reads_each_slot_in_its_own_frame) {
    temp_folder folder;
    write_tan_file(folder.slash() + "t.fits", 339.2669, 34.4160);
    write_tan_file(folder.slash() + "s.fits", 10.0, -20.0);
    viewer_state viewer;
    viewer.slot_folder[TEMPLATE_SLOT] = viewer.slot_folder[SUBJECT_SLOT] = folder.slash();
    viewer.slot_filename[TEMPLATE_SLOT] = "t.fits";
    viewer.slot_filename[SUBJECT_SLOT] = "s.fits";
    for (int n = 0; n < 3; ++n) viewer.slot_image[n] = image_create(100, 80, 1000 + n);
    viewer.slot_image[RESULT_SLOT] = image_create(100, 80, DIFFERENCE_ZERO + 250);
    viewer.aligned_matched = image_create(100, 80, 1777);
    viewer.slot_image[RESULT_SLOT]->sky_noise = 10.0;
    viewer.result_is_difference = true;

    const std::string on_template = sky_text_of(folder.slash() + "t.fits", 60, 50);
    const std::string on_subject = sky_text_of(folder.slash() + "s.fits", 60, 50);
    ASSERT_NE(on_template, on_subject);
    auto text = [&](int n) { return pixel_readout_text(readout_source_of(viewer, n), 60, 50); };
    EXPECT_EQ(text(TEMPLATE_SLOT), "Pixel value: 1000  (60,50)" + on_template);
    EXPECT_EQ(text(SUBJECT_SLOT), "Pixel value: 1001  (60,50)" + on_subject);
    EXPECT_EQ(text(ALIGNED_SLOT), "Pixel value: 1777  (60,50)" + on_subject);
    EXPECT_EQ(text(RESULT_SLOT), "Difference: +250, S/N +25.0  (60,50)" + on_subject);
    // With matching off the aligned slot shows, and reads, the resampled template.
    viewer.match_brightness = false;
    EXPECT_EQ(text(ALIGNED_SLOT), "Pixel value: 1002  (60,50)" + on_subject);
    // The headers were read once each, whatever the number of readouts.
    EXPECT_EQ(viewer.sky_frames.headers_read(), 2);

    // A slot whose file has no name (an image put there by hand) has no sky.
    viewer.slot_filename[SUBJECT_SLOT].clear();
    EXPECT_EQ(text(SUBJECT_SLOT), "Pixel value: 1001  (60,50)");
    EXPECT_EQ(readout_source_of(viewer, 4).image, nullptr);
}

}  // namespace
