// SPDX-License-Identifier: GPL-3.0-or-later
// Work split into fixed blocks and run on a pool of threads. The blocks do
// not depend on the number of threads, so a caller that keeps one result per
// block and combines them in block order gets the same result with any count.
#pragma once

#include <cstddef>
#include <functional>

// One block of [0, count): its index and the half-open range it covers.
struct work_block {
    std::size_t index;
    std::size_t begin;
    std::size_t end;
};

// How many blocks of block_size (0 taken as 1) cover [0, count).
std::size_t block_count(std::size_t count, std::size_t block_size);

// Which of the process's two pools runs the blocks. Work the user waits for
// runs on the normal pool; long work in the background (a whole night
// searched while the window is used) runs on the background pool, whose
// threads run at a lower scheduling priority, so that the normal pool's
// threads (and the GUI thread) take the cores whenever they have work. Each
// pool serves one caller at a time, so the background's work never makes
// the normal pool's callers run their blocks one by one.
enum class block_pool_choice { normal, background };

// Runs work once for each block of [0, count): block i covers
// [i * block_size, min(count, (i + 1) * block_size)). Blocks run at the same
// time on the pool's threads, the calling thread among them, in no given
// order; it returns when all have ended. The first exception a block throws
// is rethrown here once every running block has ended (blocks not yet started
// are then skipped). With one thread, from inside a block, from a process
// forked after the pool started, or while another thread runs blocks, every
// block runs on the calling thread in index order. The calling thread runs
// blocks at its own priority (see run_this_thread_in_background).
//
// Work must not call gui_log, gui_error or anything else that is not safe
// from several threads at once; it collects what it has to report, and the
// caller reports it after the run in block order.
void parallel_for_blocks(std::size_t count, std::size_t block_size, const std::function<void(const work_block&)>& work,
                         block_pool_choice choice = block_pool_choice::normal);

// The nice value the background pool's threads run at (or their own, when
// the process already runs at a lower priority).
constexpr int BACKGROUND_NICE = 10;

// Lowers the calling thread's scheduling priority to the background pool's,
// for good (a thread cannot raise it again): for a thread made only to run
// background work. False where threads have no priority of their own.
bool run_this_thread_in_background();

// The number of threads blocks run on, the calling thread included. Unless
// set_thread_count was called first, the first call reads it from the
// environment variable TARVELOX_THREADS (a whole number from 1 to
// most_threads, platform/thread_count_setting.h); when that is absent it is
// the number of cores (std::thread::hardware_concurrency, 1 when unknown),
// and when it is anything else the same, with a warning in the log.
int thread_count();

// Sets the number of threads (below 1 taken as 1), replacing the environment's
// value, and restarts the pools at that size. Meant for the environment
// reading and for tests that compare results across thread counts; it must
// not be called while blocks run.
void set_thread_count(int threads);
