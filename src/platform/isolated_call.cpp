// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/isolated_call.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/partial_files.h"

namespace {

// What the child hands back besides the output.
struct child_report {
    int returned;
    int result;
};

// A crash in the child must end it as the plain signal, not run a crash
// handler that the caller installed (a sanitizer or fuzzer reporting it as
// the caller's own crash).
void restore_default_crash_handling() {
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) std::signal(signal_number, SIG_DFL);
}

}  // namespace

isolated_outcome run_isolated(void* output, std::size_t output_size, const std::function<int(void* output)>& work,
                              int& result) {
    const std::size_t shared_size = sizeof(child_report) + output_size;
    void* shared = mmap(nullptr, shared_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return isolated_outcome::not_run;
    auto* report = static_cast<child_report*>(shared);
    void* child_output = static_cast<char*>(shared) + sizeof(child_report);
    report->returned = 0;

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // A child whose caller is gone has no one to hand its work to.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        restore_default_crash_handling();
        leave_partial_files_to_the_parent();
        report->result = work(child_output);
        report->returned = 1;
        _exit(0);
    }
    if (child < 0) {
        munmap(shared, shared_size);
        return isolated_outcome::not_run;
    }
    int wait_status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);

    isolated_outcome outcome = isolated_outcome::crashed;
    if (waited == child && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 && report->returned == 1) {
        outcome = isolated_outcome::returned;
        result = report->result;
        if (output_size > 0) std::memcpy(output, child_output, output_size);
    }
    munmap(shared, shared_size);
    return outcome;
}
