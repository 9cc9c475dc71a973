// SPDX-License-Identifier: GPL-3.0-or-later
// tarvelox-night and tarvelox-align ended by SIGINT, SIGTERM or SIGHUP in
// the middle of writing: they end by that signal and leave no temporary file;
// a report written before stays as it was. The signal is sent the moment a
// temporary file appears in the output folder, so it lands mid-write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "star_field/star_field.h"
#include "star_field/star_field_fits.h"
#include "support/star_field_pair.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The tests start a real tool in a child process, watch its output folder through inotify and
// signal the child once a name containing ".partial-" is created there. The fixture must first lay
// out the folders, the configuration and the star fields, since the tool reads them from disk. The
// child's wait status then passes to expect_ended_by, and the folder tree is searched for
// leftovers. Both tests run once for each of the three signals.
const char* signal_name(int signal_number) {
    return signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "SIGHUP";
}

struct signalled_run {
    // Stays false too when the inotify set-up fails, where no child is started and status keeps
    // its 0.
    bool signal_sent = false;  // a temporary file appeared while the tool ran
    int status = 0;            // as waitpid gives it
};

// Starts program with arguments in folder (its output to /dev/null) and sends
// it signal_number as soon as a temporary file is created in watched.
signalled_run run_and_signal(const fs::path& folder, const fs::path& watched, const char* program,
                             const std::vector<std::string>& arguments, int signal_number) {
    signalled_run run;
    // The watch exists before the fork, so even a file created at once is queued and not missed.
    // IN_CLOEXEC keeps the descriptor out of the tool.
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, watched.c_str(), IN_CREATE) < 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        // Changing folder in the child leaves the test process where it was. _exit skips the exit
        // handlers and stdio buffers inherited from the test process.
        if (chdir(folder.c_str()) != 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(inotify_event) char events[4096];
    while (!run.signal_sent) {
        pollfd ready{watch, POLLIN, 0};
        // The 100 ms timeout lets the loop notice a tool that ended without a temporary file. The
        // child is reaped only when no event is waiting, so the kill below still reaches this
        // child's own process id.
        if (poll(&ready, 1, 100) > 0) {
            const ssize_t length = read(watch, events, sizeof events);
            // Records vary in length: a 16-byte header with a len of 32 moves at on by 48. A
            // failed read gives -1 and skips the loop.
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && std::string(event->name).find(".partial-") != std::string::npos) {
                    kill(child, signal_number);
                    run.signal_sent = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        } else if (waitpid(child, &run.status, WNOHANG) == child) {
            close(watch);
            return run;  // ended without writing
        }
    }
    close(watch);
    // Waits without a limit. A tool that survives the signal runs to its end, and its normal exit
    // then fails the WIFSIGNALED check.
    waitpid(child, &run.status, 0);
    return run;
}

// Searches the whole tree, so a leftover beside the report counts as well as one in the output
// folder.
std::vector<std::string> partial_files_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".partial-") != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// WTERMSIG has a meaning only after WIFSIGNALED holds, hence the order. A tool that caught SIGINT
// and exited with 130 would fail here, because that is a normal exit.
void expect_ended_by(const signalled_run& run, int signal_number) {
    ASSERT_TRUE(run.signal_sent) << "the tool ended before it wrote anything";
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "exited with " << WEXITSTATUS(run.status);
    EXPECT_EQ(WTERMSIG(run.status), signal_number);
}

class end_signals : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        fs::create_directories(folder.path() / "images/subjects");
        fs::create_directories(folder.path() / "images/templates");
        fs::create_directories(folder.path() / "out");
        write_text_file(folder.path() / "tarvelox.config",
                        canonical_config_text(folder.slash() + "images/", folder.slash() + "out/"));
    }

    // Pairs large enough that writing an aligned template takes a while.
    void write_night(int pairs, int size) {
        // Each pair has its own sky and shift: i = 3 gives seed 4, NGC 103, an offset of 7 pixels
        // and n3.fits in both folders.
        for (int i = 0; i < pairs; ++i) {
            star_field_params params;
            params.width = params.height = size;
            params.star_count = 300;
            params.seed = 1 + i;
            params.object = "NGC " + std::to_string(100 + i);
            star_field_subject_params subject;
            subject.x_offset = 4.0 + i;
            subject.date_obs = "2005-11-01T2" + std::to_string(i) + ":00:00";
            const std::string name = "n" + std::to_string(i) + ".fits";
            ASSERT_EQ(write_star_field_pair(params, subject, (folder.path() / "images/templates" / name).string(),
                                            (folder.path() / "images/subjects" / name).string()),
                      0);
        }
    }

    temp_folder folder;
};

TEST_P(end_signals, a_night_ends_by_the_signal_and_leaves_no_temporary_file) {
    write_night(6, 1024);
    // The old report lies outside the watched folder, so the signal waits for a temporary file in
    // out.
    write_text_file(folder.path() / "night.csv", "the night before\r\n");
    const signalled_run run =
        run_and_signal(folder.path(), folder.path() / "out", TARVELOX_NIGHT_BINARY,
                       {"--threads", "2", "--write-aligned", "subjects", "templates", "night.csv"}, GetParam());
    expect_ended_by(run, GetParam());
    EXPECT_EQ(partial_files_in(folder.path()), std::vector<std::string>{});
    EXPECT_EQ(read_text_file(folder.path() / "night.csv"), "the night before\r\n");
}

TEST_P(end_signals, an_alignment_ends_by_the_signal_and_leaves_no_temporary_file) {
    write_night(1, 2048);
    const signalled_run run = run_and_signal(folder.path(), folder.path() / "out", TARVELOX_ALIGN_BINARY,
                                             {"templates/n0.fits", "subjects/n0.fits", "aligned.fits"}, GetParam());
    expect_ended_by(run, GetParam());
    EXPECT_EQ(partial_files_in(folder.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(folder.path() / "out/aligned.fits"));
}

// The generator puts SIGINT, SIGTERM or SIGHUP in the test's name in place of an index.
INSTANTIATE_TEST_SUITE_P(tools, end_signals, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return std::string(signal_name(info.param)); });

}  // namespace
