// SPDX-License-Identifier: GPL-3.0-or-later
// The two parts of a file path around its last '/': the folder it names
// ("." for a bare name, "/" at the root) and the name in that folder.
#pragma once

#include <string>

std::string folder_of(const std::string& path);
std::string base_of(const std::string& path);
