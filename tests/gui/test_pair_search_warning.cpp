// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's status line says of a pair's search: against an 8-bit
// picture template the search's count is followed by the warning that its
// bright stars leave false candidates; against a 16-bit one it is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "search/picture_template.h"
#include "support/aligned_pair.h"
#include "support/temp_folder.h"
#include "viewer/pair_search.h"

namespace {

// The aligned template as an 8-bit display picture: its light square rooted
// between its darkest and brightest pixel, blank pixels kept blank.
image_ptr as_picture(const image_record& image) {
    image_ptr picture = image_copy(image);
    const auto [low, high] = std::minmax_element(image.pixels.begin(), image.pixels.end());
    const double span = std::max(1.0, static_cast<double>(*high - *low));
    for (std::int32_t& p : picture->pixels) {
        if (p == BLANK_VALUE) continue;
        p = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(255.0 * std::sqrt((p - *low) / span))));
    }
    picture->clip_level = 255;
    image_statistics(*picture);
    return picture;
}

TEST(pair_search_warning, the_status_line_warns_of_an_8_bit_picture_template_alone) {
    temp_folder folder;
    working_folder here{folder.path()};
    const aligned_pair pair = make_aligned_pair({});
    ASSERT_NE(pair.aligned, nullptr);
    const std::string warning = picture_template_warning(*as_picture(*pair.aligned));
    ASSERT_FALSE(warning.empty());
    EXPECT_EQ(picture_template_warning(*pair.aligned), "");
    struct case_ {
        const char* name;
        std::shared_ptr<const image_record> aligned_template;
        bool warned;
    };
    for (const case_& c : {case_{"16-bit", image_copy(*pair.aligned), false},
                           case_{"8-bit picture", as_picture(*pair.aligned), true}}) {
        SCOPED_TRACE(c.name);
        pair_search_inputs inputs;
        inputs.subject = image_copy(*pair.subject);
        inputs.aligned_template = c.aligned_template;
        inputs.subject_stars = std::make_shared<star_detection>(pair.subject_stars);
        const window_pair_search search = run_pair_search(inputs);
        ASSERT_EQ(search.summary.rfind("Search: ", 0), 0u) << search.summary;  // it ran
        const std::size_t at = search.summary.find(warning);
        EXPECT_EQ(at != std::string::npos, c.warned) << search.summary;
        if (c.warned) {
            EXPECT_EQ(at + warning.size(), search.summary.size()) << "the last sentence";
        }
    }
}

}  // namespace
