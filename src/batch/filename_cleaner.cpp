// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/filename_cleaner.h"

#include <cstring>

#include "core/log.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The next word as filelist_cleanfilename_nextword gives it; word_area, when
// given, receives the position from which the word that was kept was sought
// (after any dropped "file:" words, before the separators that lead it).
std::optional<std::string> next_word(const char*& cursor, int first, const char** word_area) {
    for (;;) {
        if (word_area != nullptr) *word_area = cursor;
        std::string word;
        bool at_end = false;  // the terminator, or a control character that ends a later word
        while (word.empty() && !at_end) {
            while (is_separator(*cursor)) ++cursor;
            for (;;) {
                const char c = *cursor;
                if (c == '\0') {
                    at_end = true;
                    break;
                }
                if (is_name_control_character(c)) {
                    if (first == 1) {
                        ++cursor;
                        continue;
                    }
                    at_end = true;
                    break;
                }
                if (is_separator(c)) break;
                word += c;
                ++cursor;
            }
        }
        if (first == 1 && word.compare(0, 5, "file:") == 0) continue;  // drop it, take the next first word
        if (word.empty()) return std::nullopt;
        return word;
    }
}

}  // namespace

bool is_name_control_character(char c) {
    const auto code = static_cast<unsigned char>(c);
    return (code >= 0x01 && code <= 0x1F) || code == 0x7F;
}

std::optional<std::string> filelist_cleanfilename_nextword(const char*& cursor, int first) {
    return next_word(cursor, first, nullptr);
}

std::string filelist_cleaned_filename(const char* name) {
    const char* cursor = name;
    const char* word_area = name;
    std::optional<std::string> word = next_word(cursor, 1, &word_area);
    if (!word) return {};
    // An absolute path keeps its root: the text the first word came from
    // begins, control characters aside, with a separator.
    while (is_name_control_character(*word_area)) ++word_area;
    std::string cleaned = is_separator(*word_area) ? std::string(1, NAME_SEPARATOR) : std::string();
    cleaned += *word;
    while ((word = next_word(cursor, 0, nullptr))) {
        cleaned += NAME_SEPARATOR;
        cleaned += *word;
    }
    return cleaned;
}

void filelist_cleanfilename(char* name, bool warnings) {
    if (name == nullptr) {
        if (warnings)
            gui_log(format_message("*** WARNING: filelist_cleanfilename called upon NULL filename.\n"));
        return;
    }
    const std::string cleaned = filelist_cleaned_filename(name);
    std::memcpy(name, cleaned.c_str(), cleaned.size() + 1);  // never longer than name
}

void filelist_cleanfilename(std::string& name) { name = filelist_cleaned_filename(name.c_str()); }
