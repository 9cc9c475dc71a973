// SPDX-License-Identifier: GPL-3.0-or-later
// Directory enumeration in the find-first / find-next / close shape that the
// folder scan and the folder test use, over the POSIX directory calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Attribute bits of an entry.
constexpr unsigned DIRECTORY_ATTRIBUTE = 0x10;  // the entry is a folder
constexpr unsigned DEVICE_ATTRIBUTE = 0x40;     // neither folder nor regular file (pipe, socket, device)

struct directory_entry {
    std::string name;         // the entry's own name, without its folder
    unsigned attributes = 0;  // DIRECTORY_ATTRIBUTE or DEVICE_ATTRIBUTE or 0 for a regular file
};

enum class find_result { found, no_more_entries, failed };

// An open search: the entries still to yield and, for a folder listing, the
// identity of the folder that was listed.
struct directory_search {
    std::vector<directory_entry> entries;
    std::size_t next = 0;
    bool is_listing = false;
    std::uint64_t device = 0;  // of the listed folder (is_listing only)
    std::uint64_t inode = 0;
};

using directory_search_ptr = std::unique_ptr<directory_search>;

// Starts a search and gives its first entry.
// - A pattern that ends in "/*", or is "*" alone, lists the folder before the
//   "/*" (the working folder for "*", the root for "/*"): every entry, "." and
//   ".." included, in byte order of their names. Symbolic links are followed
//   to tell folders from files.
// - Any other pattern names one exact path, whose entry is yielded alone.
// No other character is a wildcard. Null when the folder cannot be opened or
// the path does not exist.
directory_search_ptr platform_find_first(const std::string& pattern, directory_entry& entry);

// The next entry of the search; no_more_entries once all have been yielded.
find_result platform_find_next(directory_search& search, directory_entry& entry);

// Ends the search and releases it.
void platform_find_close(directory_search_ptr& search);
