// SPDX-License-Identifier: GPL-3.0-or-later
// The night's progress line: its figures, and when it is shown.
#include <gtest/gtest.h>

#include "batch/night_progress.h"

namespace {

// Checks the text of the progress line and the moments at which it is shown. The rate is done
// divided by elapsed and the time left is the remaining pairs divided by that rate: 100 in 10 s
// gives 10.0, and 3900 more take 390 s, or 6:30. With nothing done there is no rate, so dashes
// stand in.
TEST(night_progress_text, gives_done_rate_and_time_left) {
    struct progress_case {
        std::size_t done;
        std::size_t total;
        double elapsed;
        std::string text;
    };
    const std::vector<progress_case> cases = {
        {0, 10, 3.0, "0/10 pairs, - pairs/s, - left"},
        {5, 10, 2.0, "5/10 pairs, 2.5 pairs/s, 0:02 left"},
        {100, 4000, 10.0, "100/4000 pairs, 10.0 pairs/s, 6:30 left"},
        {1, 4000, 1.0, "1/4000 pairs, 1.0 pairs/s, 1:06:39 left"},
        {7, 7, 0.5, "7/7 pairs, 14.0 pairs/s, 0:00 left"},
    };
    for (const progress_case& c : cases) EXPECT_EQ(night_progress_text(c.done, c.total, c.elapsed), c.text);
}

TEST(night_progress_line, rewrites_a_terminal_line_and_prints_a_line_every_few_seconds_elsewhere) {
    night_progress_line file_line{false};
    // 9 pairs at 2.0 a second take 4.5 s, shown as 0:05. The next line is held back 2.5 s later
    // and allowed after 5.1 s; the final one comes regardless of the wait.
    EXPECT_EQ(file_line.update(1, 10, 0.5), "1/10 pairs, 2.0 pairs/s, 0:05 left\n");
    EXPECT_FALSE(file_line.update(2, 10, 3.0).has_value());
    EXPECT_TRUE(file_line.update(3, 10, 5.6).has_value());
    EXPECT_FALSE(file_line.update(4, 10, 6.0).has_value());
    EXPECT_EQ(file_line.update(10, 10, 6.1), "10/10 pairs, 1.6 pairs/s, 0:00 left\n");

    night_progress_line terminal_line{true};
    const auto first = terminal_line.update(1, 4, 1.0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->front(), '\r');
    EXPECT_EQ(first->find('\n'), std::string::npos);
    // On a terminal 0.05 s is too soon, 0.2 s is enough, and the last update ends the line.
    EXPECT_FALSE(terminal_line.update(2, 4, 1.05).has_value());
    EXPECT_TRUE(terminal_line.update(3, 4, 1.2).has_value());
    const auto last = terminal_line.update(4, 4, 1.21);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->front(), '\r');
    EXPECT_EQ(last->back(), '\n');
}

}  // namespace
