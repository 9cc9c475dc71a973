// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/program_answers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/version.h"

// Builds the answers to --help and --version and prints them through one function, so that a
// failed write is reported the same way for both. The argument scan picks the printer and hands
// its exit status back; -1, which no printer returns, means that nothing was printed.
std::string version_text(const char* program) {
    return std::string(program) + " (Tarvelox) " TARVELOX_VERSION
                                  "\n"
                                  "Copyright (C) 2026-2027 the Tarvelox developers.\n"
                                  "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                                  "This is free software: you are free to change and redistribute it.\n"
                                  "There is NO WARRANTY, to the extent permitted by law.\n";
}

int print_output(const char* program, const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // Output may sit in the stream's buffer until the flush, so a full disk can first show here.
    // The error flag also catches a write that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
        return 1;
    }
    return 0;
}

int print_help(const char* program, const char* help) { return print_output(program, help); }

int print_version(const char* program) { return print_output(program, version_text(program)); }

int answer_help_or_version(int argc, char** argv, const char* program, const char* help) {
    for (int i = 1; i < argc; ++i) {
        // With the arguments "-- --help" the scan ends at i = 1 and the result is -1.
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return print_help(program, help);
        if (std::strcmp(argv[i], "--version") == 0) return print_version(program);
    }
    return -1;
}
