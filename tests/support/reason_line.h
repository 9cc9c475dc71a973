// SPDX-License-Identifier: GPL-3.0-or-later
// Failure messages that show a library status carry a second line with the
// file and the reason in words; tests of the first line take it off.
#pragma once

#include <string>
#include <vector>

// The message without a closing "  (file ...)" reason line.
inline std::string without_reason_line(const std::string& message) {
    const std::size_t at = message.find("\n  (file ");
    return at == std::string::npos ? message : message.substr(0, at + 1);
}

inline std::vector<std::string> without_reason_lines(const std::vector<std::string>& messages) {
    std::vector<std::string> result;
    for (const std::string& message : messages) result.push_back(without_reason_line(message));
    return result;
}
