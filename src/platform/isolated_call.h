// SPDX-License-Identifier: GPL-3.0-or-later
// Running a piece of work whose library code may crash on damaged input.
#pragma once

#include <cstddef>
#include <functional>

// How an isolated call ended.
enum class isolated_outcome {
    returned,  // the work ran to its end; its result is in result and output
    crashed,   // the work ended its process (a signal or an exit) before returning
    not_run    // no process could be started; nothing was done
};

// Runs work in a child process, so that a crash inside it (a segmentation
// fault, a division by zero, an abort) ends only the child. The child shares
// nothing with the caller but an output buffer of output_size bytes, which
// work fills and which is copied to output when it returns; its int result
// goes to result. The caller waits for the child. Work must not touch the
// caller's open files or windows: it should open what it reads afresh.
isolated_outcome run_isolated(void* output, std::size_t output_size, const std::function<int(void* output)>& work,
                              int& result);
