// SPDX-License-Identifier: GPL-3.0-or-later
// The status line of an alignment names the model the stars needed and its
// scale, so a template of another camera is told from one of the same.
#include <gtest/gtest.h>

#include <string>

#include "viewer/status_line.h"

namespace {

struct status_case {
    const char* name;
    orientation fit;
    const char* says;
};

class alignment_status : public testing::TestWithParam<status_case> {};

TEST_P(alignment_status, names_the_model_and_the_scale) {
    alignment_outcome outcome;
    outcome.status = 0;
    outcome.fit = GetParam().fit;
    outcome.aligned = image_create(4, 4, 100);
    const std::string text = alignment_status_text(outcome, {});
    EXPECT_EQ(text.rfind("Aligned: x offset ", 0), 0u) << text;
    EXPECT_NE(text.find(GetParam().says), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    models, alignment_status,
    testing::Values(status_case{"rigid", {1.0, 2.0, 0.01, false}, "scale 1.0000 (rigid);"},
                    status_case{"similarity", {1.0, 2.0, 0.01, true, 0.74, transform_model::similarity},
                                "scale 0.7400 (similarity) (subject mirrored);"},
                    status_case{"affine", affine_transform({1.1, 0.0, 0.0, 0.9}, 0.0, 0.0, false),
                                "scale 0.9950 (affine);"}),
    [](const testing::TestParamInfo<status_case>& info) { return std::string(info.param.name); });

// How the orientation was found: the headers' WCS refined on too few stars
// for a match of their own, or the WCS alone.
TEST(alignment_status_source, says_when_the_headers_wcs_found_the_orientation) {
    alignment_outcome outcome;
    outcome.status = 0;
    outcome.fit = {1.0, 2.0, 0.01, false};
    outcome.aligned = image_create(4, 4, 100);
    outcome.quality.confirmed = 3;
    outcome.quality.compared = 3;
    EXPECT_EQ(alignment_status_text(outcome, {}).find("WCS"), std::string::npos);
    outcome.quality.refined_from_wcs = true;
    const std::string refined = alignment_status_text(outcome, {});
    EXPECT_NE(refined.find("3 of 3 stars confirm it, rms 0.00 px, refined from the headers' WCS."), std::string::npos)
        << refined;
    outcome.quality.refined_from_wcs = false;
    outcome.quality.wcs_only = true;
    const std::string alone = alignment_status_text(outcome, {});
    EXPECT_EQ(alone.rfind("Aligned by the headers' WCS alone (too few stars match)", 0), 0u) << alone;
}

}  // namespace
