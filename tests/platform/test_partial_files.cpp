// SPDX-License-Identifier: GPL-3.0-or-later
// The end-signal handler: a process ended by SIGINT, SIGTERM or SIGHUP
// leaves none of its temporary files, ends by that signal, keeps a signal it
// was started to ignore, and a forked child never removes its parent's files.
// Each case runs in a forked process of its own, which installs the handler.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/isolated_call.h"
#include "platform/partial_files.h"
#include "platform/replacing_file.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Child exit codes that say which step went wrong.
constexpr int COULD_NOT_WRITE = 10;
constexpr int CHILD_REMOVED_PARENTS_FILE = 11;
constexpr int SURVIVED_THE_SIGNAL = 12;

// Runs body in a forked process and gives its wait status.
template <class Body>
int in_child(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

std::vector<std::string> partial_files_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".partial-") != std::string::npos) found.push_back(name);
    }
    return found;
}

std::string describe(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exited with " + std::to_string(WEXITSTATUS(status));
}

class partial_files_end_signal : public testing::TestWithParam<int> {};

TEST_P(partial_files_end_signal, removes_the_file_being_written_and_ends_by_the_signal) {
    const int signal_number = GetParam();
    temp_folder folder;
    write_text_file(folder.path() / "report.csv", "the report before\r\n");
    const int status = in_child([&] {
        remove_partial_files_on_end_signals();
        replacing_file output;
        if (!output.open((folder.path() / "report.csv").string()) || output.stream() == nullptr) return COULD_NOT_WRITE;
        std::fputs("half a report", output.stream());
        std::fflush(output.stream());
        // A forked child ended by the same signal leaves the file alone.
        int ignored = 0;
        run_isolated(nullptr, 0, [&](void*) { return ::raise(signal_number); }, ignored);
        if (!fs::exists(output.temporary_path())) return CHILD_REMOVED_PARENTS_FILE;
        ::raise(signal_number);
        return SURVIVED_THE_SIGNAL;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << describe(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(128 + WTERMSIG(status), signal_number == SIGINT ? 130 : signal_number == SIGTERM ? 143 : 129)
        << "the status a shell reads";
    EXPECT_EQ(partial_files_in(folder.path()), std::vector<std::string>{});
    EXPECT_EQ(read_text_file(folder.path() / "report.csv"), "the report before\r\n");
}

INSTANTIATE_TEST_SUITE_P(platform, partial_files_end_signal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

TEST(partial_files_end_signals, a_hangup_ignored_from_the_start_stays_ignored) {
    temp_folder folder;
    const int status = in_child([&] {
        std::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        remove_partial_files_on_end_signals();
        replacing_file output;
        if (!output.open((folder.path() / "out.csv").string()) || output.stream() == nullptr) return COULD_NOT_WRITE;
        std::fputs("whole", output.stream());
        ::raise(SIGHUP);
        return output.commit() ? 0 : COULD_NOT_WRITE;
    });
    ASSERT_TRUE(WIFEXITED(status)) << describe(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_text_file(folder.path() / "out.csv"), "whole");
    EXPECT_EQ(partial_files_in(folder.path()), std::vector<std::string>{});
}

// Threads that open, write and commit without pause while another thread
// takes the signal: whatever step each thread is in, nothing is left.
TEST(partial_files_end_signals, nothing_is_left_of_writers_on_other_threads) {
    temp_folder folder;
    const int status = in_child([&] {
        remove_partial_files_on_end_signals();
        constexpr int WRITERS = 8;
        std::atomic<int> commits{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < WRITERS; ++w) {
            writers.emplace_back([&, w] {
                const std::string target = (folder.path() / ("out" + std::to_string(w % 3) + ".fits")).string();
                for (;;) {
                    replacing_file output;
                    if (!output.open(target) || output.stream() == nullptr) continue;
                    std::fputs("pixels", output.stream());
                    if (output.commit()) ++commits;
                }
            });
        }
        while (commits.load() < 20 * WRITERS) std::this_thread::yield();
        ::kill(::getpid(), SIGTERM);  // to the process: any thread may take it
        for (std::thread& writer : writers) writer.join();
        return SURVIVED_THE_SIGNAL;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << describe(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(partial_files_in(folder.path()), std::vector<std::string>{});
}

}  // namespace
