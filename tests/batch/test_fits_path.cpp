// SPDX-License-Identifier: GPL-3.0-or-later
// The FITS path test: which full names lie under FITS_PATH, and what is left
// of them after it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "batch/fits_path.h"

namespace {

struct fits_path_case {
    const char* full_name;
    const char* fits_path;
    std::optional<std::string> remainder;
};

class fits_path_test : public testing::TestWithParam<fits_path_case> {};

TEST_P(fits_path_test, passes_names_under_the_prefix_and_keeps_their_remainder) {
    const fits_path_case& c = GetParam();
    EXPECT_EQ(fits_path_remainder(c.full_name, c.fits_path), c.remainder) << c.full_name << " under " << c.fits_path;
}

INSTANTIATE_TEST_SUITE_P(
    cases, fits_path_test,
    testing::Values(fits_path_case{"/home/obs/img/run2/sn.fit", "/home/obs/img/", "run2/sn.fit"},
                    fits_path_case{"C:\\images\\run2\\sn.fit", "C:\\images\\", "run2\\sn.fit"},
                    fits_path_case{"/home/obs/img/", "/home/obs/img/", ""},         // the folder itself
                    fits_path_case{"/home/obs/img", "/home/obs/img/", std::nullopt},  // shorter than the prefix
                    fits_path_case{"/home/obs/", "/home/obs/img/", std::nullopt},
                    fits_path_case{"/home/obs/other/sn.fit", "/home/obs/img/", std::nullopt},  // another folder
                    fits_path_case{"/Home/obs/img/sn.fit", "/home/obs/img/", std::nullopt},    // case counts
                    fits_path_case{"home/obs/img/sn.fit", "/home/obs/img/", std::nullopt},
                    fits_path_case{"/home/obs/img/sn.fit", "", "/home/obs/img/sn.fit"},  // no prefix: all pass
                    fits_path_case{"", "/home/obs/img/", std::nullopt}));

}  // namespace
