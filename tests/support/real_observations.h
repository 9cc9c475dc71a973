// SPDX-License-Identifier: GPL-3.0-or-later
// The real observations that the project's acceptance tests use: the folder
// shared/data/real beside the project. A user's clone does not have it, so
// the tests that need it skip.
#pragma once

#include <filesystem>

// The folder, canonical, or an empty path when it is not there.
std::filesystem::path real_observations_folder();
