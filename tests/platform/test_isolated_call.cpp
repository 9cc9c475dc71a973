// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/isolated_call.h"

namespace {

// Checks that run_isolated runs a callable in a child process and hands back only two things, the
// output buffer and the int it returns. The first two tests cover work that returns; the
// parameterised one feeds in ways of ending the process early and expects the caller's buffer and
// result untouched. Here the buffer starts at -1, which no square equals, so an element that was
// not brought back would show.
TEST(isolated_call, returns_the_result_and_the_output) {
    std::vector<int> output(1000, -1);
    int result = 0;
    const isolated_outcome outcome = run_isolated(
        output.data(), output.size() * sizeof(int),
        [](void* shared) {
            int* values = static_cast<int*>(shared);
            for (int i = 0; i < 1000; ++i) values[i] = i * i;
            return 42;
        },
        result);
    EXPECT_EQ(outcome, isolated_outcome::returned);
    EXPECT_EQ(result, 42);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(output[i], i * i) << i;
}

// Only the output buffer comes back: what the work changes in the caller's
// own memory stays in the child.
TEST(isolated_call, leaves_the_callers_memory_alone) {
    int caller_value = 7;
    int result = 0;
    // The lambda returns the value it assigns, so a result of 9 proves the assignment ran in the
    // child, while caller_value stays 7. A null buffer of 0 bytes is accepted for work with no
    // output.
    EXPECT_EQ(run_isolated(nullptr, 0, [&](void*) { return caller_value = 9; }, result), isolated_outcome::returned);
    EXPECT_EQ(result, 9);
    EXPECT_EQ(caller_value, 7);
}

struct crash_case {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::function<void()> crash;
};

class isolated_crash : public testing::TestWithParam<crash_case> {};

// However the work ends its process, the caller lives on, is told so, and
// gets none of the half-written output.
TEST_P(isolated_crash, ends_only_the_child) {
    std::vector<char> output(64, 'a');
    int result = -5;
    const isolated_outcome outcome = run_isolated(
        output.data(), output.size(),
        [](void* shared) {
            // Writes all 64 bytes before the crash, so a buffer still full of 'a' afterwards shows
            // that partial output is dropped. The 64 must match output.size().
            std::memset(shared, 'b', 64);
            GetParam().crash();
            return 0;
        },
        result);
    EXPECT_EQ(outcome, isolated_outcome::crashed);
    EXPECT_EQ(result, -5);
    EXPECT_EQ(output, std::vector<char>(64, 'a'));
}

// The last case exits with status 0 and must still count as crashed: a clean exit status alone
// does not mean that the work returned.
INSTANTIATE_TEST_SUITE_P(platform, isolated_crash,
                         testing::Values(crash_case{"segmentation_fault", [] { std::raise(SIGSEGV); }},
                                         crash_case{"division_by_zero", [] { std::raise(SIGFPE); }},
                                         crash_case{"abort", [] { std::abort(); }},
                                         crash_case{"exit_with_failure", [] { std::_Exit(3); }},
                                         crash_case{"exit_without_returning", [] { std::_Exit(0); }}),
                         [](const testing::TestParamInfo<crash_case>& info) { return info.param.name; });

}  // namespace
