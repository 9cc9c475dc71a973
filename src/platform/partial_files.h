// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary files of the replacements in progress, kept where a signal
// handler can reach them: when a command-line tool is ended by SIGINT,
// SIGTERM or SIGHUP, the handler removes them with unlink(2) and the tool
// then ends by the same signal (so a shell reads 130, 143 or 129, and a
// script that runs it stops on Ctrl+C as it would for any program).
//
// The handler only takes a spin lock, calls unlink(2) and sigaction(2) and
// raises the signal again: all of it is async-signal-safe, and it works at
// once whatever the program is doing (aligning, or deep inside a library's
// write). A thread that changes the list holds the lock with these signals
// blocked, so the handler never spins on a lock its own thread holds; it runs
// on another thread and waits the few instructions until the lock is free.
#pragma once

#include <functional>
#include <string>

// Installs the handler for SIGINT, SIGTERM and SIGHUP; a signal that the
// program was started to ignore (SIGHUP under nohup) stays ignored.
void remove_partial_files_on_end_signals();

// In a forked child: the three signals end it without the handler, so that a
// child never removes the files its parent is writing.
void leave_partial_files_to_the_parent();

// A temporary file created and listed, or none (descriptor -1).
struct listed_partial_file {
    int descriptor = -1;  // open for writing; the caller closes it
    int slot = -1;        // -1: created but not listed (the list is full or the name too long)
};

// Creates the file that mkstemp makes of name_pattern (its last six
// characters XXXXXX, replaced by the name made) and lists it, in one step
// that no signal can come between.
listed_partial_file create_listed_partial_file(std::string& name_pattern);

// Renames the listed file over target and takes it off the list in one step.
// False (errno set) when the rename fails; the file then stays listed.
bool rename_listed_partial_file(int slot, const std::string& path, const std::string& target);

// Removes the listed file and takes it off the list in one step.
void remove_listed_partial_file(int slot, const std::string& path);

// Removes the file at path and runs create (which makes a file there again)
// in one step that the handler cannot come between; gives create's result.
bool recreate_listed_partial_file(const std::string& path, const std::function<bool()>& create);
