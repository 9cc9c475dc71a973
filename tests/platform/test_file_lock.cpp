// SPDX-License-Identifier: GPL-3.0-or-later
// The lock between processes: while one holds it another cannot have it
// (and is told why after its wait), it is free once the holder lets go,
// also when a child forked meanwhile still shares the holder's descriptor.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/file_lock.h"
#include "support/temp_folder.h"

namespace {

// Whether another process gets the lock at path (waiting wait_seconds).
bool other_process_gets(const std::string& path, double wait_seconds) {
    const pid_t child = fork();
    if (child == 0) {
        const file_lock lock(path, wait_seconds);
        const bool told_why = lock.held() || lock.error().find("held the lock") != std::string::npos;
        _exit(!told_why ? 2 : lock.held() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "no reason given for a lock not had";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(file_lock, one_process_at_a_time_and_free_once_let_go) {
    temp_folder folder;
    const std::string path = lock_file_for(folder.slash() + "suspects.csv");
    EXPECT_EQ(path, folder.slash() + ".suspects.csv.lock");
    EXPECT_EQ(lock_file_for("plain.csv"), ".plain.csv.lock");

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t sharer = -1;
    {
        const file_lock lock(path, 1.0);
        ASSERT_TRUE(lock.held()) << lock.error();
        EXPECT_FALSE(other_process_gets(path, 0.0));
        EXPECT_FALSE(other_process_gets(path, 0.1));
        // A child that shares the descriptor and lives on after the lock is let go.
        sharer = fork();
        if (sharer == 0) {
            close(pipe_ends[1]);
            char byte;
            (void)!read(pipe_ends[0], &byte, 1);  // until the test closes its end
            _exit(0);
        }
    }
    close(pipe_ends[0]);
    EXPECT_TRUE(other_process_gets(path, 0.0));
    close(pipe_ends[1]);
    waitpid(sharer, nullptr, 0);
}

TEST(file_lock, a_lock_file_that_cannot_be_made_is_said) {
    temp_folder folder;
    const file_lock lock(folder.slash() + "no/such/folder/.x.lock", 0.0);
    EXPECT_FALSE(lock.held());
    EXPECT_NE(lock.error().find("cannot open the lock file"), std::string::npos) << lock.error();
}

}  // namespace
