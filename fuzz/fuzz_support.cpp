// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/log.h"

namespace {

std::vector<std::string> broken_properties;

void remove_scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_scratch_folder(), ignored);
}

}  // namespace

const std::string& fuzz_scratch_folder() {
    // Never destroyed: the exit handler that removes the folder still needs it.
    static const std::string* const folder = [] {
        char pattern[] = "/tmp/tarvelox-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit(remove_scratch_folder);
        return new std::string(std::string(pattern) + "/");
    }();
    return *folder;
}

std::string fuzz_write_input(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_scratch_folder() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

std::string fuzz_input_text(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    return text.substr(0, text.find('\0'));
}

void fuzz_expect(bool holds, const char* what, const std::string& detail) {
    if (!holds) broken_properties.push_back(detail.empty() ? std::string(what) : std::string(what) + ": " + detail);
}

std::vector<std::string> fuzz_take_broken_properties() {
    std::vector<std::string> taken;
    taken.swap(broken_properties);
    return taken;
}

void fuzz_fresh_log() {
    // The log opens in the working directory with its first message.
    const std::filesystem::path previous = std::filesystem::current_path();
    log_close_for_tests();
    std::filesystem::current_path(fuzz_scratch_folder());
    gui_log("");
    std::filesystem::current_path(previous);
}

// Under AddressSanitizer, a request for more memory than can be had returns
// null, as it does without the sanitizer: the libraries' own handling of a
// failed allocation (CFITSIO reports it as a status) is then what runs,
// instead of the sanitizer ending the run.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "allocator_may_return_null=1"; }
