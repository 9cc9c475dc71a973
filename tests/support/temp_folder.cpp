// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/log.h"

temp_folder::temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvelox-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

working_folder::working_folder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    // A log opened by earlier messages belongs to another folder: the next
    // message starts this folder's own tarvelox.log, as a new process would.
    log_close_for_tests();
    std::filesystem::current_path(folder);
}

working_folder::~working_folder() {
    // The log stream belongs to the folder being left: the next test starts a
    // fresh log as a new process would.
    log_close_for_tests();
    std::filesystem::current_path(previous_);
}

namespace {
std::vector<std::string> recorded_errors;
void record_error(const char* message) { recorded_errors.emplace_back(message); }
}  // namespace

error_recorder::error_recorder() {
    recorded_errors.clear();
    set_error_dialog_hook(record_error);
}

error_recorder::~error_recorder() { set_error_dialog_hook(nullptr); }

const std::vector<std::string>& error_recorder::messages() const { return recorded_errors; }

void error_recorder::clear() { recorded_errors.clear(); }

void write_text_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::string read_text_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
