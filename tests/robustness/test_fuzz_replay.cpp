// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every committed seed of each fuzz target (fuzz/corpus/<target>/, the
// generated seeds and the inputs the fuzzers once found) through the target:
// no property may break, and under the sanitizer build no memory error, leak
// or undefined behaviour may occur.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace fs = std::filesystem;

namespace {

// Each case pairs a corpus folder with a fuzz target, and the one test body serves them all. The
// folder's files are listed in sorted order, read whole into memory and passed to the target as
// pointer and size. Broken properties are collected in state shared between calls, so the test
// takes them after each seed to tie a failure to the file that caused it.
struct replay_case {
    std::string name;  // the corpus folder
    fuzz_target target;
};

// A missing folder gives an empty list instead of an exception, which the test then reports as a
// failure with the folder's name.
std::vector<fs::path> corpus_files(const std::string& name) {
    std::vector<fs::path> files;
    const fs::path folder = fs::path(TARVELOX_SOURCE_DIR) / "fuzz" / "corpus" / name;
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting makes seeds run, and failures appear, in
    // the same sequence on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode keeps the bytes exact. A file that cannot be opened yields an empty vector, the same
// as an empty seed.
std::vector<std::uint8_t> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PrintTo(const replay_case& c, std::ostream* out) { *out << c.name; }

class fuzz_seed_replay : public testing::TestWithParam<replay_case> {};

TEST_P(fuzz_seed_replay, every_seed_keeps_every_property) {
    const std::vector<fs::path> files = corpus_files(GetParam().name);
    ASSERT_FALSE(files.empty()) << "no seeds in fuzz/corpus/" << GetParam().name;
    // The result is dropped on purpose: anything recorded before this test must not be blamed on
    // the first seed.
    fuzz_take_broken_properties();
    for (const fs::path& file : files) {
        const std::vector<std::uint8_t> bytes = read_bytes(file);
        EXPECT_EQ(GetParam().target(bytes.data(), bytes.size()), 0) << file;
        for (const std::string& property : fuzz_take_broken_properties()) {
            ADD_FAILURE() << file.filename() << " broke: " << property;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(robustness, fuzz_seed_replay,
                         testing::Values(replay_case{"config", fuzz_config},
                                         replay_case{"import_fits", fuzz_import_fits},
                                         replay_case{"import_jpeg", fuzz_import_jpeg},
                                         replay_case{"import_tiff", fuzz_import_tiff},
                                         replay_case{"import_raw", fuzz_import_raw},
                                         replay_case{"filename_cleaner", fuzz_filename_cleaner},
                                         replay_case{"summary_writer", fuzz_summary_writer},
                                         replay_case{"gzip_header", fuzz_gzip_header},
                                         replay_case{"csv_reader", fuzz_csv_reader},
                                         replay_case{"suspects_file", fuzz_suspects_file}),
                         [](const testing::TestParamInfo<replay_case>& info) { return info.param.name; });

}  // namespace
