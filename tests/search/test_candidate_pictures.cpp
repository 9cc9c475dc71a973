// SPDX-License-Identifier: GPL-3.0-or-later
// The candidates' pictures and their page: where each panel's pixels come
// from, how the difference is drawn, and the escaping of file names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "search/candidate_index.h"
#include "search/candidate_stamps.h"

namespace {

constexpr int SIDE = 100;

struct stamp_images {
    image_record flat_template;
    image_record subject;
    psf_matched_difference difference;
};

// A flat template, a subject with one bright pixel at (50, 40), and a
// difference of noise 1 with a rise there, a fall beside it and a masked
// pixel on its other side.
stamp_images make_images() {
    stamp_images images;
    for (image_record* image : {&images.flat_template, &images.subject}) {
        image->width = image->height = SIDE;
        image->pixels.assign(SIDE * SIDE, 1000);
    }
    images.subject.at(50, 40) = 5000;
    psf_matched_difference& d = images.difference;
    d.width = d.height = SIDE;
    d.difference.assign(SIDE * SIDE, 0.0f);
    d.noise.assign(SIDE * SIDE, 1.0f);
    d.difference[40 * SIDE + 50] = 100.0f;
    d.difference[40 * SIDE + 51] = -100.0f;
    d.difference[40 * SIDE + 49] = std::numeric_limits<float>::quiet_NaN();
    return images;
}

// The grey (red channel) of panel 0, 1 or 2 at (x, y) of the panel.
int panel_grey(const rgb_picture& picture, int panel, int x, int y) {
    return picture.red(panel * (STAMP_SIDE + STAMP_GAP) + x, y);
}

TEST(candidate_stamp, centres_each_panel_on_the_candidate_and_draws_the_difference_about_zero) {
    const stamp_images images = make_images();
    const display_transform stretch = stamp_difference_stretch(images.difference);
    const rgb_picture picture =
        candidate_stamp(images.flat_template, images.subject, images.difference, stretch, 50.3, 39.6);
    ASSERT_EQ(picture.width, 3 * STAMP_SIDE + 2 * STAMP_GAP);
    ASSERT_EQ(picture.height, STAMP_SIDE);
    const int c = STAMP_SIDE / 2;  // the candidate's pixel, (50, 40)
    struct expected_grey {
        int panel, x, y;
        int low, high;  // the grey lies in [low, high]
    };
    const std::vector<expected_grey> cases = {
        {2, c, c, 255, 255},          // the rise: white
        {2, c + 1, c, 0, 0},          // the fall: black
        {2, c - 1, c, 128, 128},      // masked: mid grey
        {2, c, c + 5, 120, 135},      // no change: mid grey
        {1, c, c, 200, 255},          // the subject's bright pixel
        {1, c + 3, c + 3, 1, 120},    // the subject's sky, below it
        {0, c, c, 1, 120},            // the template is flat there
    };
    for (const expected_grey& e : cases) {
        const int grey = panel_grey(picture, e.panel, e.x, e.y);
        EXPECT_GE(grey, e.low) << e.panel << " " << e.x << "," << e.y;
        EXPECT_LE(grey, e.high) << e.panel << " " << e.x << "," << e.y;
    }
    // The gaps between the panels are coloured, not grey.
    for (int gap : {STAMP_SIDE, 2 * STAMP_SIDE + STAMP_GAP})
        EXPECT_NE(picture.red(gap, c), picture.blue(gap, c)) << gap;
}

TEST(candidate_stamp, is_black_outside_the_frame) {
    const stamp_images images = make_images();
    const display_transform stretch = stamp_difference_stretch(images.difference);
    // At (2, 2) the panels' first 30 rows and columns lie outside the frame.
    const rgb_picture picture =
        candidate_stamp(images.flat_template, images.subject, images.difference, stretch, 2.0, 2.0);
    for (int panel = 0; panel < 3; ++panel) {
        EXPECT_EQ(panel_grey(picture, panel, 29, 40), 0) << panel;
        EXPECT_EQ(panel_grey(picture, panel, 40, 29), 0) << panel;
    }
    EXPECT_GE(panel_grey(picture, 2, 30, 30), 120);  // image pixel (0, 0): no change
}

TEST(candidate_index, escapes_markup_in_texts_and_addresses) {
    struct escape_case {
        std::string text, html, address;
    };
    const std::vector<escape_case> cases = {
        {"plain-name_1.jpg", "plain-name_1.jpg", "plain-name_1.jpg"},
        {"a<b>&\"c'.jpg", "a&lt;b&gt;&amp;&quot;c&#39;.jpg", "a%3Cb%3E%26%22c%27.jpg"},
        {"#1 ?x%20.jpg", "#1 ?x%20.jpg", "%231%20%3Fx%2520.jpg"},
        {"n\xC3\xA9.jpg", "n\xC3\xA9.jpg", "n%C3%A9.jpg"},
    };
    for (const escape_case& c : cases) {
        EXPECT_EQ(html_escaped(c.text), c.html) << c.text;
        EXPECT_EQ(url_escaped(c.text), c.address) << c.text;
    }
    // On the page: every text escaped, a candidate without a picture has no image.
    candidate found;
    found.rank = 2;
    found.snr = 12.345;
    const std::string page = candidate_index_html(
        {{"s<1>.fits", "t&1.fits", found, "s<1>_2.jpg"}, {"s2.fits", "t2.fits", found, ""}}, 2);
    EXPECT_NE(page.find("<td>s&lt;1&gt;.fits</td><td>t&amp;1.fits</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"s%3C1%3E_2.jpg\""), std::string::npos) << page;
    EXPECT_NE(page.find(">12.35<"), std::string::npos) << page;
    EXPECT_EQ(page.find("<1>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img"), page.rfind("<img")) << page;
}

}  // namespace
