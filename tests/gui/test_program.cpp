// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the real program in a temporary folder, closes its window as a
// window manager's close button does, and checks how it ended.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config.h"
#include "star_field/demo_night.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// A top-level window of the display whose title is the given text, or 0.
// The process that made a window, from its _NET_WM_PID property, or 0.
pid_t window_pid(Display* display, Window window) {
    Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == 0) return 0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                           &data) == Success &&
        data != nullptr) {
        if (format == 32 && items == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// The top-level window with this title made by process owner, or 0. Other
// test processes share the display and open windows of the same title.
Window find_window(Display* display, const std::string& title, pid_t owner) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name && window_pid(display, children[i]) == owner) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

void send_delete_window(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Ends the child if the test stops early, so that no program outlives it.
struct child_guard {
    pid_t pid;
    ~child_guard() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct program_run {
    bool window_seen = false;
    bool up_before_close = false;  // still running when the close was asked for
    int exit_status = -1;
    std::string console;
};

// Starts the program in folder (with these environment variables set),
// waits until its window has been up for linger, asks it to close (once a
// second until it has ended) and returns how it went.
program_run run_and_close(const std::filesystem::path& folder, std::chrono::milliseconds linger,
                          const std::vector<std::pair<const char*, std::string>>& environment = {}) {
    program_run run;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return run;
    // The window may be gone by the time a repeated close request arrives.
    XSetErrorHandler(ignore_x_errors);
    child_guard child{fork()};
    if (child.pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : environment) setenv(name, value.c_str(), 1);
        int output = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        execl(TARVELOX_BINARY, TARVELOX_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + 60s;
    std::chrono::steady_clock::time_point first_seen{};
    auto next_request = std::chrono::steady_clock::now();
    while (child.pid > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = 0;
            run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        auto now = std::chrono::steady_clock::now();
        if (!run.window_seen && find_window(display, "TARVELOX - Version 0.6.0", child.pid) != 0) {
            run.window_seen = true;
            first_seen = now;
        }
        if (run.window_seen && now - first_seen >= linger && now >= next_request) {
            run.up_before_close = true;  // the wait above found it running
            Window window = find_window(display, "TARVELOX - Version 0.6.0", child.pid);
            if (window != 0) send_delete_window(display, window);
            next_request = now + 1s;
        }
        std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(display);
    run.console = read_text_file(folder / "console.txt");
    return run;
}

TEST(program, closes_from_the_window_manager_with_status_0_and_a_fresh_log) {
    temp_folder folder;
    write_text_file(folder.path() / "tarvelox.config", canonical_config_text(folder.slash(), folder.slash()));
    write_text_file(folder.path() / "tarvelox.log", "an earlier run's log\n");
    program_run run = run_and_close(folder.path(), 0ms);
    EXPECT_TRUE(run.window_seen) << "the main window never appeared\n" << run.console;
    EXPECT_EQ(run.exit_status, 0) << run.console;

    std::string log = read_text_file(folder.path() / "tarvelox.log");
    EXPECT_EQ(log.rfind("TARVELOX GRAPHIC USER INTERFACE\nVersion 0.6.0\nCompile time: ", 0), 0u) << log;
    EXPECT_EQ(log.find("earlier run"), std::string::npos);
}

TEST(program, stays_up_on_the_demo_night_and_logs_no_error) {
    temp_folder folder;
    std::string images = folder.slash() + "images/";
    int status = 0;
    ASSERT_NE(demo_night_write(images, true, status), nullptr);
    std::filesystem::create_directory(folder.path() / "output");
    write_text_file(folder.path() / "tarvelox.config", canonical_config_text(images, folder.slash() + "output/"));
    program_run run = run_and_close(folder.path(), 3s);
    EXPECT_TRUE(run.window_seen) << run.console;
    EXPECT_TRUE(run.up_before_close);
    EXPECT_EQ(run.exit_status, 0) << run.console;
    std::string log = read_text_file(folder.path() / "tarvelox.log");
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
}

// Started where there is no tarvelox.config, it reads the user's and writes
// its log beside it, not in the folder it was started in.
TEST(program, without_a_configuration_here_reads_the_users_and_logs_beside_it) {
    temp_folder folder;
    const std::filesystem::path started = folder.path() / "started";
    const std::filesystem::path users = folder.path() / "xdg" / "tarvelox";
    std::filesystem::create_directories(started);
    std::filesystem::create_directories(users);
    write_text_file(users / "tarvelox.config", canonical_config_text(folder.slash(), folder.slash()));
    program_run run = run_and_close(started, 0ms, {{"XDG_CONFIG_HOME", folder.slash() + "xdg"}});
    EXPECT_TRUE(run.window_seen) << run.console;
    EXPECT_EQ(run.exit_status, 0) << run.console;
    EXPECT_FALSE(std::filesystem::exists(started / "tarvelox.log"));
    const std::string log = read_text_file(users / "tarvelox.log");
    EXPECT_EQ(log.rfind("TARVELOX GRAPHIC USER INTERFACE\n", 0), 0u) << log;
    EXPECT_NE(log.find("Configuration: " + (users / "tarvelox.config").string() + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
}

}  // namespace
