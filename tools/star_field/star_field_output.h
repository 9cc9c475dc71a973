// SPDX-License-Identifier: GPL-3.0-or-later
// Safe replacement of an output file: the writers write into a fresh file
// beside the target and move it over the target only once it is complete, so
// a failed write leaves the old file (or nothing) in place, never half a file.
#pragma once

#include <cstdio>
#include <string>

// A name beside path that no file has yet.
std::string star_field_partial_name(const std::string& path);

// Creates the file for writing under a fresh partial name, stored in
// partial. Null when it cannot be created (errno tells why).
FILE* star_field_open_partial(const std::string& path, std::string& partial);

// Moves the complete partial file over path. False on failure (errno tells
// why), and the partial file is gone either way.
bool star_field_commit_partial(const std::string& partial, const std::string& path);
