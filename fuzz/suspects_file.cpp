// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the suspects file's reader and writer. The input is a
// suspects.csv; when it reads, writing its marks and reading them again
// gives the same marks, and writing those gives the same file again (rows
// are written back as they were read, and nothing is guarded twice).
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "marks/suspects_file.h"

namespace {

std::string file_text(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, read);
        std::fclose(file);
    }
    return text;
}

}  // namespace

int fuzz_suspects_file(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_write_input(SUSPECTS_FILE, data, size);
    std::vector<suspect_mark> marks;
    std::string error;
    if (!suspects_read(path, marks, error)) {
        fuzz_expect(!error.empty(), "a file that is refused is refused with a reason");
        return 0;
    }
    const std::string copy = fuzz_scratch_folder() + "copy.csv";
    fuzz_expect(suspects_write(copy, marks, output_guard{}, error), "the marks read can be written", error);
    const std::string first = file_text(copy);
    std::vector<suspect_mark> again;
    fuzz_expect(suspects_read(copy, again, error), "the file written reads", error);
    fuzz_expect(again == marks, "the marks written read back the same");
    fuzz_expect(suspects_write(copy, again, output_guard{}, error), "the marks read back can be written", error);
    fuzz_expect(file_text(copy) == first, "the marks read back are written as the same file");
    return 0;
}
