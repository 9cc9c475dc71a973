// SPDX-License-Identifier: GPL-3.0-or-later
// Every installed program answers --help and --version in the GNU form, from
// any folder and without a display, and fails when its answer cannot be
// written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "core/version.h"
#include "support/temp_folder.h"

namespace {

// Each program is run through the shell, and its exit status and captured output are compared with
// what the GNU form asks for. The table of programs feeds the parameterised tests, so a new entry
// gets all of them. The configuration printer's own test takes its entry from the same table and
// uses the same helper to run it.
struct program {
    const char* name;
    const char* binary;
};

// The order matters: the write_config test picks the printer by index 4.
const program PROGRAMS[] = {
    {"tarvelox", TARVELOX_BINARY},
    {"tarvelox-align", TARVELOX_ALIGN_BINARY},
    {"tarvelox-night", TARVELOX_NIGHT_BINARY},
    {"tarvelox-search", TARVELOX_SEARCH_BINARY},
    {"tarvelox-write-config", TARVELOX_WRITE_CONFIG_BINARY},
};

struct answer {
    // Stays -1 when the pipe cannot be opened, and is set to -1 when the shell does not exit
    // normally, so neither case matches an expected 0 or 1.
    int status = -1;
    std::string output;
};

// Runs the program with DISPLAY unset in an empty folder (no tarvelox.config
// to read); redirect is appended to the command line as it stands.
answer ask(const temp_folder& folder, const program& p, const std::string& arguments,
           const std::string& redirect = "2>&1") {
    // The paths are quoted, but arguments is not, so the shell splits "/data/fits/ /data/jpeg/"
    // into two words. If cd fails, the program is not run.
    const std::string command = "cd '" + folder.path().string() + "' && env -u DISPLAY '" + p.binary + "' " +
                                arguments + " " + redirect;
    answer result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
    // pclose waits for the command and returns a wait status, not an exit code: an exit with 1
    // arrives as 256 and is unpacked below.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class help_version : public testing::TestWithParam<program> {
protected:
    temp_folder folder;
};

TEST_P(help_version, help_has_the_usage_the_options_and_the_exit_status) {
    const program& p = GetParam();
    for (const char* option : {"--help", "-h"}) {
        const answer help = ask(folder, p, option);
        EXPECT_EQ(help.status, 0) << option << "\n" << help.output;
        // rfind from position 0 can match only at the start, so the usage must be the very first
        // text.
        EXPECT_EQ(help.output.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << help.output;
        for (const char* line : {"\n  -h, --help ", "\n      --version ", "\nExit status: "})
            EXPECT_NE(help.output.find(line), std::string::npos) << line << " missing in\n" << help.output;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "tarvelox.log")) << "an answer is no run";
}

TEST_P(help_version, version_names_the_program_the_project_and_the_version) {
    const program& p = GetParam();
    const answer version = ask(folder, p, "--version");
    EXPECT_EQ(version.status, 0) << version.output;
    // Without a newline, find returns npos and the whole output is taken as the first line.
    const std::string first_line = version.output.substr(0, version.output.find('\n'));
    EXPECT_EQ(first_line, std::string(p.name) + " (Tarvelox) " TARVELOX_VERSION);
    EXPECT_NE(version.output.find("\nLicense GPLv3+: "), std::string::npos) << version.output;
}

TEST_P(help_version, an_answer_that_cannot_be_written_fails) {
    for (const char* option : {"--help", "--version"}) {
        // The shell applies redirections from left to right: standard error joins the pipe first,
        // then standard output alone goes to /dev/full, where writes fail for lack of space. The
        // other order would lose the error message too.
        const answer full = ask(folder, GetParam(), option, "2>&1 >/dev/full");
        EXPECT_EQ(full.status, 1) << option << "\n" << full.output;
        EXPECT_NE(full.output.find("write error"), std::string::npos) << full.output;
    }
}

INSTANTIATE_TEST_SUITE_P(tools, help_version, testing::ValuesIn(PROGRAMS),
                         [](const testing::TestParamInfo<program>& info) {
                             std::string name = info.param.name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so tarvelox-write-config becomes tarvelox_write_config.
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace

namespace {

// The configuration printer's own output: whole, or a failure.
TEST(write_config, prints_the_configuration_or_fails_when_it_cannot_be_written) {
    temp_folder folder;
    const program printer = PROGRAMS[4];
    // Standard error is dropped here, so both folders must appear on standard output itself.
    const answer printed = ask(folder, printer, "/data/fits/ /data/jpeg/", "2>/dev/null");
    EXPECT_EQ(printed.status, 0);
    EXPECT_NE(printed.output.find("/data/fits/"), std::string::npos) << printed.output;
    EXPECT_NE(printed.output.find("/data/jpeg/"), std::string::npos) << printed.output;
    const answer full = ask(folder, printer, "/data/fits/ /data/jpeg/", "2>&1 >/dev/full");
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("tarvelox-write-config: write error"), std::string::npos) << full.output;
}

}  // namespace
