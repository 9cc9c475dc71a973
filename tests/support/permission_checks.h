// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the calling thread subject to file permissions even when it runs as
// the superuser, for the guard's lifetime: it gives up the capabilities that
// override them (read, write and search permission) in its effective set and
// takes them back at the end. Capabilities are a thread's own, so other
// threads keep theirs. active() is false when the thread had no such
// override (an ordinary user) or could not give it up.
#pragma once

class permission_checks {
public:
    permission_checks();
    ~permission_checks();
    permission_checks(const permission_checks&) = delete;
    permission_checks& operator=(const permission_checks&) = delete;

    // The thread now obeys the permission bits (true also for an ordinary user).
    bool obeyed() const { return obeyed_; }

private:
    bool restore_ = false;
    bool obeyed_ = false;
    unsigned effective_[2] = {0, 0};
};
