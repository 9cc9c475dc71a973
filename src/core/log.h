// SPDX-License-Identifier: GPL-3.0-or-later
// Every message of the program passes through here: the console, tarvelox.log
// and, for errors, a modal dialog raised through a hook that the GUI installs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t MESSAGE_BUFFER_SIZE = 2048;

// The buffer a caller formats a message into just before handing it to
// gui_log or gui_error; one a thread, so threads never share it.
extern thread_local char message_buffer[MESSAGE_BUFFER_SIZE];

// printf-style formatting into this thread's message_buffer, cut at its
// size. Returns it.
const char* format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the finished message to tarvelox.log (opened, replacing any old
// file, by the first message that finds it closed) and to standard output.
// Null does nothing. Safe from any thread: a message is written whole. When
// the log cannot be written (a read-only working folder), a warning says so
// once on standard error and, through the dialog hook, in a dialog: at once
// when the hook is installed later, else with the next gui_error.
void gui_log(const char* message);

// gui_log, then the error dialog hook (if one is installed). Null does nothing.
void gui_error(const char* message);

// A message held back by a log_capture: its text, and whether it was an error.
struct logged_message {
    std::string text;
    bool error = false;
};

// While one lives, gui_log and gui_error on the thread that made it store
// their messages in into, in order, instead of writing them (and raise no
// dialog): work off the GUI thread reports through it, and the GUI thread
// hands the messages on with log_replay when it takes the result. Captures
// nest; the innermost one takes the messages.
class log_capture {
public:
    explicit log_capture(std::vector<logged_message>& into);
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

private:
    std::vector<logged_message>* outer_;
};

// Writes captured messages as gui_log and gui_error would have, in order.
void log_replay(const std::vector<logged_message>& messages);

// Writes captured messages to the console and the log only, errors too,
// raising no dialog: for work the user did not start by hand (stepping
// through a night), whose failures the window shows in its status line.
void log_replay_without_dialogs(const std::vector<logged_message>& messages);

// The first non-empty line of the first error among messages, without its
// line end; empty when none is an error. What a failure comes down to.
std::string first_error_line(const std::vector<logged_message>& messages);

// The dialog hook: the GUI installs one that builds the error dialog; core
// code and its tests leave it unset or install a recorder. Pass null to unset.
using error_dialog_hook = void (*)(const char* message);
void set_error_dialog_hook(error_dialog_hook hook);

// The local time as the 24-character text of asctime, without its newline,
// in a buffer of the calling thread that each of its calls overwrites.
const char* gui_timestamp();

// Closes the log stream so that the next message creates tarvelox.log anew.
// The program never does this; tests use it to act as a fresh process.
void log_close_for_tests();

constexpr std::size_t DIALOG_TEXT_SIZE = 512;

// The text of a message dialog: the seven-character heading ("ERROR:\n" or
// "QUERY:\n") and the message wrapped into lines of at most 40 of its
// characters, a "-" where a word is split. Cut to fit DIALOG_TEXT_SIZE - 1.
std::string dialog_text(const char* heading, const char* message);
