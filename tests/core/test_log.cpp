// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "support/permission_checks.h"
#include "support/temp_folder.h"

namespace {

struct wrap_case {
    std::string message;
    std::string shown;  // the dialog text after the heading
};

class dialog_wrap : public testing::TestWithParam<wrap_case> {};

TEST_P(dialog_wrap, cuts_lines_of_at_most_40_characters) {
    EXPECT_EQ(dialog_text("ERROR:\n", GetParam().message.c_str()), "ERROR:\n" + GetParam().shown);
}

const std::string letters45(45, 'a');
const std::string letters40(40, 'b');

INSTANTIATE_TEST_SUITE_P(
    log, dialog_wrap,
    testing::Values(
        wrap_case{"configure: Cannot read configuration file. Fatal Error.\n",
                  "configure: Cannot read configuration\nfile. Fatal\nError.\n\n"},
        wrap_case{letters45, std::string(40, 'a') + "-\naaaaa\n"}, wrap_case{letters40, letters40 + "\n"},
        // A whole word of 40 letters still gets a "-": the scan saw no blank.
        wrap_case{letters40 + " more text", letters40 + "-\nmore\ntext\n"},
        wrap_case{"short", "short\n"},
        // Two short words end up on a line each: a line ends at its last blank.
        wrap_case{"two words", "two\nwords\n"},
        // A blank that opens the message does not count as a break.
        wrap_case{" lead", " lead\n"}, wrap_case{"", ""}));

TEST(log, dialog_text_is_cut_to_fit_its_buffer) {
    std::string long_message(3000, 'x');
    std::string text = dialog_text("QUERY:\n", long_message.c_str());
    EXPECT_EQ(text.size(), DIALOG_TEXT_SIZE - 1);
    EXPECT_EQ(text.rfind("QUERY:\nxxxx", 0), 0u);
}

TEST(log, format_message_is_cut_at_the_buffer) {
    std::string long_text(5000, 'y');
    const char* message = format_message("%s", long_text.c_str());
    EXPECT_EQ(message, message_buffer);
    EXPECT_EQ(std::string(message).size(), MESSAGE_BUFFER_SIZE - 1);
}

TEST(log, messages_reach_the_log_unchanged_and_errors_reach_the_dialog_hook) {
    temp_folder folder;
    error_recorder errors;
    {
        working_folder here(folder.path());
        gui_log("first 100% done\n");
        gui_log(nullptr);
        gui_error("second\n");
        gui_error(nullptr);
    }
    EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log"), "first 100% done\nsecond\n");
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0], "second\n");
}

// A capture holds a thread's messages back, in order and without dialogs,
// until the GUI thread replays them; another thread's messages are not
// taken, and a capture inside another takes what is said inside it.
TEST(log, a_capture_holds_its_threads_messages_until_they_are_replayed) {
    temp_folder folder;
    error_recorder errors;
    std::vector<logged_message> held, inner;
    {
        working_folder here(folder.path());
        {
            log_capture capture(held);
            gui_log("one\n");
            std::thread([] { gui_log("other thread\n"); }).join();
            {
                log_capture nested(inner);
                gui_error("inner\n");
            }
            gui_error(format_message("two %d\n", 2));
        }
        EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log"), "other thread\n");
        EXPECT_TRUE(errors.messages().empty());
        ASSERT_EQ(held.size(), 2u);
        EXPECT_FALSE(held[0].error);
        EXPECT_TRUE(held[1].error);
        ASSERT_EQ(inner.size(), 1u);
        log_replay(held);
        gui_log("after\n");
    }
    EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log"), "other thread\none\ntwo 2\nafter\n");
    EXPECT_EQ(errors.messages(), std::vector<std::string>{"two 2\n"});
}

TEST(log, a_second_run_replaces_the_first_runs_log) {
    temp_folder folder;
    for (const char* run : {"run one\n", "run two\n"}) {
        working_folder here(folder.path());  // a new process each time
        gui_log(run);
    }
    EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log"), "run two\n");
}

TEST(log, unwritable_log_leaves_console_output_and_retries) {
    temp_folder folder;
    std::filesystem::create_directory(folder.path() / "tarvelox.log");  // cannot be opened as a file
    working_folder here(folder.path());
    testing::internal::CaptureStdout();
    gui_log("console only\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "console only\n");
    std::filesystem::remove(folder.path() / "tarvelox.log");
    gui_log("now logged\n");
    log_close_for_tests();
    EXPECT_EQ(read_text_file(folder.path() / "tarvelox.log"), "now logged\n");
}

// A log that cannot be created (a read-only working folder, or a name that
// leads into a folder that does not exist) is said once on the console, and
// in a dialog once the window's hook is there; messages still reach stdout.
TEST(log, a_log_that_cannot_be_written_is_said_on_the_console_and_in_a_dialog) {
    struct case_ {
        const char* name;
        const char* reason;
    };
    for (const case_& c : {case_{"dangling_link", "No such file or directory"},
                           case_{"read_only_folder", "Permission denied"}}) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        permission_checks obeyed;
        if (std::string(c.name) == "read_only_folder") {
            if (!obeyed.obeyed()) GTEST_SKIP() << "permissions cannot be made to apply to this thread";
            std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
        } else {
            std::filesystem::create_symlink(folder.path() / "missing" / "log", folder.path() / "tarvelox.log");
        }
        const std::string warning = std::string("*** WARNING: tarvelox.log cannot be written in the working folder (") +
                                    c.reason + "): messages go to the console only\n";
        {
            working_folder here(folder.path());
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            gui_log("banner\n");  // before the window's hook, as at start-up
            gui_log("second\n");
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "banner\nsecond\n");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), warning) << "once, not for every message";
            error_recorder errors;  // the window installs its dialog hook
            EXPECT_EQ(errors.messages(), std::vector<std::string>{warning});
            testing::internal::CaptureStdout();
            gui_error("an error\n");
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(errors.messages(), (std::vector<std::string>{warning, "an error\n"})) << "the warning came once";
        }
        std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
        EXPECT_FALSE(std::filesystem::is_regular_file(folder.path() / "tarvelox.log"));
    }
}

// A FIFO of that name would hold every message up until a reader came.
TEST(log, a_log_that_is_no_regular_file_leaves_the_console_alone) {
    temp_folder folder;
    ASSERT_EQ(::mkfifo((folder.path() / "tarvelox.log").c_str(), 0644), 0);
    working_folder here(folder.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gui_log("console only\n");
    gui_log("still\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "console only\nstill\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tarvelox.log is not a regular file"), std::string::npos);
    log_close_for_tests();
}

TEST(log, timestamp_is_24_characters_without_newline) {
    std::string stamp = gui_timestamp();
    EXPECT_EQ(stamp.size(), 24u) << stamp;
    EXPECT_EQ(stamp.find('\n'), std::string::npos);
    EXPECT_EQ(stamp[3], ' ');
    EXPECT_EQ(stamp[13], ':');
    EXPECT_EQ(stamp[16], ':');
}

}  // namespace
