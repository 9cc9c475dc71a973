// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread_count_setting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks how thread_count_setting turns a setting's text into a thread count, or into nothing plus
// a warning. The table covers accepted and refused texts on 16 processors; the tests after it
// cover the upper limit from most_threads and a null text. The warning is an output argument that
// must be emptied when there is nothing to say, so it starts out filled.
struct setting_case {
    const char* text;
    std::optional<int> count;  // nothing: refused (with a warning unless the text is empty)
};

class thread_count_settings : public testing::TestWithParam<setting_case> {};

// On 16 processors at most 64 threads; anything that is not such a whole
// number is refused and says so, naming the count used instead.
TEST_P(thread_count_settings, take_whole_numbers_in_range_and_warn_of_the_rest) {
    const setting_case& c = GetParam();
    std::string warning = "left over";
    EXPECT_EQ(thread_count_setting(c.text, 16, 16, warning), c.count) << '"' << c.text << '"';
    // Empty text is refused silently, like an unset variable, but a single space is not empty and
    // must give the warning.
    if (c.count || std::string(c.text).empty()) {
        EXPECT_EQ(warning, "") << '"' << c.text << '"';
    } else {
        EXPECT_EQ(warning, "*** WARNING: TARVELOX_THREADS is '" + std::string(c.text) +
                               "', not a whole number from 1 to 64: 16 threads are used\n");
    }
}

// Spaces around a number are accepted, a sign is not, even in "+4". 64 and 65 sit on either side
// of the limit, and the 26-digit text must be refused rather than wrap round to some number in
// range.
INSTANTIATE_TEST_SUITE_P(
    platform, thread_count_settings,
    testing::Values(setting_case{"4", 4}, setting_case{"1", 1}, setting_case{"64", 64}, setting_case{" 8 ", 8},
                    setting_case{"", std::nullopt}, setting_case{"abc", std::nullopt},
                    setting_case{"4x", std::nullopt}, setting_case{"1e3", std::nullopt},
                    setting_case{"99999", std::nullopt}, setting_case{"65", std::nullopt},
                    setting_case{"0", std::nullopt}, setting_case{"-2", std::nullopt},
                    setting_case{"+4", std::nullopt}, setting_case{"4.0", std::nullopt},
                    setting_case{" ", std::nullopt},
                    setting_case{"99999999999999999999999999", std::nullopt}));

TEST(thread_count_setting, the_limit_grows_with_the_processors_above_its_floor) {
    // The figures fit four threads per processor with a floor of 64: 1 processor would give 4 and
    // is raised to 64, 16 give exactly 64, and 64 give 256.
    EXPECT_EQ(most_threads(1), 64);
    EXPECT_EQ(most_threads(16), 64);
    EXPECT_EQ(most_threads(64), 256);
    std::string warning;
    EXPECT_EQ(thread_count_setting("256", 64, 64, warning), 256);
    EXPECT_EQ(thread_count_setting("257", 64, 64, warning), std::nullopt);
    // The range named in the warning must follow the computed limit, here 256, rather than a fixed
    // 64.
    EXPECT_NE(warning.find("from 1 to 256: 64 threads"), std::string::npos) << warning;
}

TEST(thread_count_setting, no_variable_is_no_setting) {
    std::string warning = "left over";
    // A null pointer stands for a variable that is not set: no count, and the old warning text is
    // cleared.
    EXPECT_EQ(thread_count_setting(nullptr, 4, 4, warning), std::nullopt);
    EXPECT_EQ(warning, "");
}

}  // namespace
