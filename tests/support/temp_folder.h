// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers: a temporary folder that is removed afterwards, a guard that
// works inside it, a recorder of error dialogs, and small file helpers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The folder's path as text, ending in "/".
    std::string slash() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

// Makes a folder the working directory for the guard's lifetime.
class working_folder {
public:
    explicit working_folder(const std::filesystem::path& folder);
    ~working_folder();
    working_folder(const working_folder&) = delete;
    working_folder& operator=(const working_folder&) = delete;

private:
    std::filesystem::path previous_;
};

// Records every message that would raise an error dialog, while it lives.
class error_recorder {
public:
    error_recorder();
    ~error_recorder();
    error_recorder(const error_recorder&) = delete;
    error_recorder& operator=(const error_recorder&) = delete;
    const std::vector<std::string>& messages() const;
    void clear();
};

void write_text_file(const std::filesystem::path& file, const std::string& text);
std::string read_text_file(const std::filesystem::path& file);
