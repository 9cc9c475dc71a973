// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the file-name cleaner, on the input's text.
#include <string>
#include <vector>

#include "batch/filename_cleaner.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"

// Cleans the input's text and checks the result by rules that need no expected output, among them
// that a second cleaning changes nothing. The returned string is then the reference for both
// in-place forms, and at the end the uncleaned name is walked word by word. A broken rule is
// recorded by fuzz_expect and the run goes on.
int fuzz_filename_cleaner(const std::uint8_t* data, std::size_t size) {
    const std::string name = fuzz_input_text(data, size);
    const std::string cleaned = filelist_cleaned_filename(name.c_str());

    fuzz_expect(cleaned.size() <= name.size(), "a cleaned name is never longer than the name", name);
    fuzz_expect(cleaned.find("//") == std::string::npos, "a cleaned name has no doubled separator", name);
    fuzz_expect(cleaned.find('\\') == std::string::npos, "a cleaned name has only '/' separators", name);
    fuzz_expect(cleaned.empty() || cleaned.back() != NAME_SEPARATOR, "a cleaned name does not end in a separator",
                name);
    bool control = false;
    for (const char c : cleaned) control = control || is_name_control_character(c);
    fuzz_expect(!control, "a cleaned name holds no control character", name);
    fuzz_expect(filelist_cleaned_filename(cleaned.c_str()) == cleaned, "cleaning a cleaned name changes nothing",
                name);

    // In place, over the caller's buffer, both forms give the same text.
    std::vector<char> buffer(name.begin(), name.end());
    // The vector takes only the characters of name, so the NUL that ends a C string is added here.
    buffer.push_back('\0');
    filelist_cleanfilename(buffer.data(), true);
    fuzz_expect(std::string(buffer.data()) == cleaned, "the in-place cleaner gives the same text", name);
    std::string in_place = name;
    filelist_cleanfilename(in_place);
    fuzz_expect(in_place == cleaned, "the text cleaner gives the same text", name);

    // Walking the words ends, and every word is free of separators.
    const char* cursor = name.c_str();
    int first = 1;
    std::size_t words = 0;
    while (std::optional<std::string> word = filelist_cleanfilename_nextword(cursor, first)) {
        first = 0;
        fuzz_expect(word->find_first_of("/\\") == std::string::npos, "a word holds no separator", name);
        // A name of 3 characters may give at most 3 words: a fourth is recorded, and the break
        // below stops a walk that might not end.
        fuzz_expect(++words <= name.size(), "the words of a name come to an end", name);
        if (words > name.size()) break;
    }
    return 0;
}
