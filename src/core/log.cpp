// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

// Sends messages to tarvelox.log and stdout, and errors also to a dialog through an installed
// hook. A log_capture diverts the messages of its own thread into a vector, from which log_replay
// can issue them later. Message text, timestamp and capture target are separate for each thread,
// while the stream, the hook and a waiting warning sit in log_module with its lock. The log is
// opened by the first message that is not captured.
thread_local char message_buffer[MESSAGE_BUFFER_SIZE];

namespace {

// The one state shared by all threads. stream_lock is not recursive, so code that holds it must
// not call gui_log.
struct log_state {
    std::mutex stream_lock;  // one message at a time into the stream and stdout
    FILE* stream = nullptr;
    bool warned = false;  // that tarvelox.log is no regular file, or cannot be written
    error_dialog_hook dialog_hook = nullptr;
    // A warning for the dialog that no hook has raised yet: the log is opened
    // by the first message, before the window installs its hook.
    std::string pending_dialog;
};
log_state log_module;

thread_local char timestamp_buffer[257];
thread_local std::vector<logged_message>* capture_target = nullptr;

constexpr std::size_t WRAP_WIDTH = 40;

}  // namespace

// The result points into this thread's buffer and holds until the next call on the same thread;
// longer text is cut to the buffer's size.
const char* format_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
    va_end(args);
    return message_buffer;
}

void gui_log(const char* message) {
    if (message == nullptr) return;
    // Needs no lock, since the target belongs to this thread. The vector keeps its own copy of the
    // text, as the buffer of format_message is soon reused.
    if (capture_target != nullptr) {
        capture_target->push_back({message, false});
        return;
    }
    std::lock_guard lock(log_module.stream_lock);
    if (log_module.stream == nullptr) {
        // A FIFO or device of that name would hold every message up (or
        // swallow them): the log then goes to the console alone.
        struct stat status {};
        // stat fails when there is no such file yet, and the branch below then creates it.
        if (::stat("tarvelox.log", &status) == 0 && !S_ISREG(status.st_mode)) {
            if (!log_module.warned) {
                std::fputs("*** WARNING: tarvelox.log is not a regular file: messages go to the console only\n",
                           stderr);
            }
            log_module.warned = true;
        } else {
            // Mode "w" empties the log of an earlier run. After a failure stream stays null, so
            // each later message tries again, and warned keeps the warning from repeating.
            log_module.stream = std::fopen("tarvelox.log", "w");
            if (log_module.stream == nullptr && !log_module.warned) {
                // A read-only working folder: the log cannot say so itself.
                char warning[256];
                // Formatted into an array of its own, because message may itself point into
                // message_buffer, which format_message would overwrite.
                std::snprintf(warning, sizeof warning,
                              "*** WARNING: tarvelox.log cannot be written in the working folder (%s): messages go "
                              "to the console only\n",
                              std::strerror(errno));
                std::fputs(warning, stderr);
                log_module.pending_dialog = warning;
                log_module.warned = true;
            }
        }
    }
    if (log_module.stream != nullptr) {
        std::fputs(message, log_module.stream);
        // Flushed after each message, so that the log is up to date even if the program ends
        // abruptly.
        std::fflush(log_module.stream);
    }
    std::fputs(message, stdout);
    std::fflush(stdout);
}

namespace {

// Raises the warning that waits for a dialog, once, when a hook is there.
// Only from the thread that may raise dialogs: gui_error's and the hook's
// installer's.
void raise_pending_dialog() {
    std::string warning;
    error_dialog_hook hook = nullptr;
    {
        std::lock_guard lock(log_module.stream_lock);
        hook = log_module.dialog_hook;
        if (hook == nullptr || log_module.pending_dialog.empty()) return;
        // The swap empties the stored warning under the lock, so it can't be raised twice.
        warning.swap(log_module.pending_dialog);
    }
    // Called after the lock is released: a hook that logs something would otherwise wait for a
    // lock its own thread holds.
    hook(warning.c_str());
}

}  // namespace

void gui_error(const char* message) {
    if (message == nullptr) return;
    if (capture_target != nullptr) {
        // The error mark is kept with the text so that log_replay can raise the dialog later.
        capture_target->push_back({message, true});
        return;
    }
    // Logged first, because this call may open the log and leave a warning waiting, which the next
    // line then raises ahead of the message.
    gui_log(message);
    raise_pending_dialog();
    if (log_module.dialog_hook != nullptr) log_module.dialog_hook(message);
}

// Captures nest: the inner one takes all messages of the thread, and its end gives them back to
// the outer one. They must therefore end in reverse order, on the thread that began them.
log_capture::log_capture(std::vector<logged_message>& into) : outer_(capture_target) { capture_target = &into; }

log_capture::~log_capture() { capture_target = outer_; }

void log_replay(const std::vector<logged_message>& messages) {
    for (const logged_message& message : messages) {
        if (message.error) {
            gui_error(message.text.c_str());
        } else {
            gui_log(message.text.c_str());
        }
    }
}

// Errors go through gui_log too, so inside another capture they lose their error mark.
void log_replay_without_dialogs(const std::vector<logged_message>& messages) {
    for (const logged_message& message : messages) gui_log(message.text.c_str());
}

void set_error_dialog_hook(error_dialog_hook hook) {
    {
        std::lock_guard lock(log_module.stream_lock);
        log_module.dialog_hook = hook;
    }
    // Outside the block above, since raise_pending_dialog takes the same lock.
    raise_pending_dialog();
}

std::string first_error_line(const std::vector<logged_message>& messages) {
    for (const logged_message& message : messages) {
        if (!message.error) continue;
        std::size_t start = 0;
        // Empty lines are passed over: "\n\nBad file\nmore" gives "Bad file". An error made of
        // line breaks alone leads on to the next error.
        while (start < message.text.size()) {
            std::size_t end = message.text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = message.text.size();
            if (end > start) return message.text.substr(start, end - start);
            start = end + 1;
        }
    }
    return "";
}

const char* gui_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // The asctime form, written out so that it never depends on the locale.
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d\n", weekdays[local.tm_wday],
                  months[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    std::size_t out = 0;
    for (std::size_t i = 0; i < 256 && text[i] != '\0'; ++i) {
        // Drops the line break that ends the text. The result holds until the next call on the
        // same thread.
        if (static_cast<unsigned char>(text[i]) >= 32) timestamp_buffer[out++] = text[i];
    }
    timestamp_buffer[out] = '\0';
    return timestamp_buffer;
}

// The next message opens the log afresh and empties it. The dialog hook stays installed.
void log_close_for_tests() {
    std::lock_guard lock(log_module.stream_lock);
    if (log_module.stream != nullptr) std::fclose(log_module.stream);
    log_module.stream = nullptr;
    log_module.warned = false;
    log_module.pending_dialog.clear();
}

std::string dialog_text(const char* heading, const char* message) {
    std::string text = heading;
    const std::size_t limit = DIALOG_TEXT_SIZE - 1;
    const std::size_t length = message ? std::strlen(message) : 0;
    std::size_t start = 0;
    while (start < length && text.size() < limit) {
        std::size_t end = start + WRAP_WIDTH < length ? start + WRAP_WIDTH : length;
        std::size_t blank = std::string::npos;
        for (std::size_t i = start; i < end; ++i) {
            // A blank at the very start is no place to break, as it would give an empty first
            // line.
            if (message[i] == ' ' && i != 0) blank = i;
        }
        std::size_t line_end = blank != std::string::npos ? blank : end;
        text.append(message + start, line_end - start);
        // A word of 50 letters becomes 40 with a '-' and then 10 without one, because the second
        // piece reaches the end of the message.
        if (blank == std::string::npos && end < length) text += '-';
        text += '\n';
        // Each pass moves start forward, as line_end lies beyond it, so the loop ends. The blanks
        // at the break are then skipped and don't open the next line.
        start = line_end;
        while (start < length && message[start] == ' ') ++start;
    }
    // The last piece may overshoot the limit, which leaves one character of DIALOG_TEXT_SIZE for a
    // terminator.
    if (text.size() > limit) text.resize(limit);
    return text;
}
