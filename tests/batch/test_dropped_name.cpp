// SPDX-License-Identifier: GPL-3.0-or-later
// Dropped data to a full name: the first name only, a file: URI's escapes
// decoded, and a working copy that never holds more than 1023 characters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "batch/dropped_name.h"

namespace {

struct dropped_case {
    const char* data;
    const char* full_name;
};

class dropped_name_test : public testing::TestWithParam<dropped_case> {};

TEST_P(dropped_name_test, gives_the_first_name_with_uri_escapes_decoded) {
    const dropped_case& c = GetParam();
    EXPECT_EQ(dropped_full_name(c.data), std::optional<std::string>(c.full_name)) << c.data;
}

INSTANTIATE_TEST_SUITE_P(
    cases, dropped_name_test,
    testing::Values(
        dropped_case{"file:///home/obs/img/run2/sn.fit\r\n", "/home/obs/img/run2/sn.fit"},
        dropped_case{"file:///home/obs/img/one.fit\r\nfile:///home/obs/img/two.fit\r\n", "/home/obs/img/one.fit"},
        dropped_case{"/home/obs/img/run2/sn.fit", "/home/obs/img/run2/sn.fit"},  // plain text
        dropped_case{"file:///home/obs/img/my%20night.fit\r\n", "/home/obs/img/my night.fit"},
        dropped_case{"file:///home/obs/img/caf%C3%A9/sn.fit", "/home/obs/img/caf\xC3\xA9/sn.fit"},
        dropped_case{"file:///home/obs/img/caf%c3%a9.fit", "/home/obs/img/caf\xC3\xA9.fit"},  // small hex digits
        dropped_case{"file:///home/obs/img/100%25.fit", "/home/obs/img/100%.fit"},           // decoded once only
        dropped_case{"file:///home/obs/img/100%2541.fit", "/home/obs/img/100%41.fit"},
        // Escapes that would split, cut or end the name stay as they are.
        dropped_case{"file:///home/obs/img/a%2Fb.fit", "/home/obs/img/a%2Fb.fit"},
        dropped_case{"file:///home/obs/img/a%5Cb.fit", "/home/obs/img/a%5Cb.fit"},
        dropped_case{"file:///home/obs/img/a%0Ab.fit", "/home/obs/img/a%0Ab.fit"},
        dropped_case{"file:///home/obs/img/a%00b.fit", "/home/obs/img/a%00b.fit"},
        // A '%' without two hex digits is an ordinary character.
        dropped_case{"file:///home/obs/img/a%zz%4.fit", "/home/obs/img/a%zz%4.fit"},
        dropped_case{"file:///home/obs/img/a%4", "/home/obs/img/a%4"},
        // Only a URI is decoded: a typed name keeps its '%' escapes.
        dropped_case{"/home/obs/img/my%20night.fit", "/home/obs/img/my%20night.fit"}));

// A name of length characters: "/" and then letters.
std::string long_name(std::size_t length) { return "/" + std::string(length - 1, 'a'); }

TEST(dropped_data_limit, keeps_1023_characters_and_refuses_a_cut_through_the_first_name) {
    EXPECT_EQ(dropped_full_name(long_name(DROP_COPY_LIMIT)), long_name(DROP_COPY_LIMIT));
    EXPECT_EQ(dropped_full_name(long_name(DROP_COPY_LIMIT) + "\r\n"), long_name(DROP_COPY_LIMIT));
    EXPECT_EQ(dropped_full_name(long_name(DROP_COPY_LIMIT + 1)), std::nullopt);
    EXPECT_EQ(dropped_full_name(long_name(DROP_COPY_LIMIT - 1) + "/b\r\n"), std::nullopt);

    // Many names at once: the cut falls after the first one, which is kept.
    std::string many;
    for (int i = 0; i < 100; ++i) many += "file:///home/obs/img/run2/sn" + std::to_string(i) + ".fit\r\n";
    ASSERT_GT(many.size(), DROP_COPY_LIMIT);
    EXPECT_EQ(dropped_full_name(many), "/home/obs/img/run2/sn0.fit");
    EXPECT_EQ(dropped_data_copy(many)->size(), DROP_COPY_LIMIT);
}

}  // namespace
