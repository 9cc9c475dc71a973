// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/dropped_name.h"

#include "batch/filename_cleaner.h"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decoded byte that would end the name, cut it at the cleaner's next pass
// or add a folder level to it.
bool changes_name_structure(unsigned char byte) {
    return byte == 0 || is_name_control_character(static_cast<char>(byte)) || byte == '/' || byte == '\\';
}

}  // namespace

std::optional<std::string> dropped_data_copy(std::string_view data) {
    if (data.size() <= DROP_COPY_LIMIT) return std::string(data);
    std::string copy(data.substr(0, DROP_COPY_LIMIT));
    // Cleaning keeps only the first name; the cut is harmless when that name
    // comes out the same from the copy as from the whole data.
    if (filelist_cleaned_filename(copy.c_str()) != filelist_cleaned_filename(std::string(data).c_str())) {
        return std::nullopt;
    }
    return copy;
}

bool is_file_uri(std::string_view data) {
    std::size_t start = 0;
    while (start < data.size() &&
           (data[start] == '/' || data[start] == '\\' || is_name_control_character(data[start]))) {
        ++start;
    }
    return data.substr(start).starts_with("file:");
}

std::string uri_unescape(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            const auto byte = static_cast<unsigned char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            if (!changes_name_structure(byte)) {
                decoded += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::optional<std::string> dropped_full_name(std::string_view data) {
    std::optional<std::string> copy = dropped_data_copy(data);
    if (!copy) return std::nullopt;
    filelist_cleanfilename(*copy);
    if (is_file_uri(data)) return uri_unescape(*copy);
    return copy;
}
