// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/partial_files.h"

#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Enough for every writer of a night with many threads at once; a write
// beyond it still works, only unlisted (a later write of its target removes
// what a killed one left).
constexpr int SLOTS = 256;

// Fixed storage: the handler may neither allocate nor follow a std::string.
struct slot {
    bool used;
    char path[PATH_MAX];
};

slot slots[SLOTS];
std::atomic_flag list_lock = ATOMIC_FLAG_INIT;  // lock-free, as a handler needs

void handle_end_signal(int signal_number) {
    // Taken for good: no thread lists a new file after the sweep.
    while (list_lock.test_and_set(std::memory_order_acquire)) {
    }
    for (const slot& s : slots) {
        if (s.used) ::unlink(s.path);
    }
    // All three to their default first: another of them pending behind this
    // one would otherwise enter this handler and wait on the lock for ever.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (const int other : END_SIGNALS) ::sigaction(other, &default_action, nullptr);
    // Delivered as soon as the handler returns, by its default: the end.
    ::raise(signal_number);
}

// Holds the list lock, with the end signals blocked in this thread, for the
// guard's lifetime.
class list_guard {
public:
    list_guard() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal_number : END_SIGNALS) sigaddset(&blocked, signal_number);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
        while (list_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~list_guard() {
        const int saved_errno = errno;  // the failure the caller reports
        list_lock.clear(std::memory_order_release);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved_errno;
    }
    list_guard(const list_guard&) = delete;
    list_guard& operator=(const list_guard&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

void remove_partial_files_on_end_signals() {
    struct sigaction action {};
    action.sa_handler = handle_end_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : END_SIGNALS) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : END_SIGNALS) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(signal_number, &action, nullptr);
    }
}

void leave_partial_files_to_the_parent() {
    for (const int signal_number : END_SIGNALS) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != handle_end_signal) continue;
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        ::sigaction(signal_number, &default_action, nullptr);
    }
}

listed_partial_file create_listed_partial_file(std::string& name_pattern) {
    listed_partial_file created;
    list_guard guard;
    created.descriptor = ::mkstemp(name_pattern.data());
    if (created.descriptor < 0 || name_pattern.size() >= PATH_MAX) return created;
    for (int i = 0; i < SLOTS; ++i) {
        if (slots[i].used) continue;
        std::memcpy(slots[i].path, name_pattern.c_str(), name_pattern.size() + 1);
        slots[i].used = true;
        created.slot = i;
        break;
    }
    return created;
}

bool rename_listed_partial_file(int slot_index, const std::string& path, const std::string& target) {
    list_guard guard;
    if (::rename(path.c_str(), target.c_str()) != 0) return false;
    if (slot_index >= 0 && slot_index < SLOTS) slots[slot_index].used = false;
    return true;
}

void remove_listed_partial_file(int slot_index, const std::string& path) {
    list_guard guard;
    const int saved_errno = errno;  // the failure that led here
    ::unlink(path.c_str());
    errno = saved_errno;
    if (slot_index >= 0 && slot_index < SLOTS) slots[slot_index].used = false;
}

bool recreate_listed_partial_file(const std::string& path, const std::function<bool()>& create) {
    list_guard guard;
    ::unlink(path.c_str());
    return create();
}
