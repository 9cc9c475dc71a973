// SPDX-License-Identifier: GPL-3.0-or-later
// The pool behind parallel_for_blocks: the calling thread and thread_count() - 1
// workers take blocks from a shared counter. It is our own rather than OpenMP
// because its size must come from TARVELOX_THREADS (and from tests, changed
// between runs of one process), one set of threads is to serve every call of
// the process, a block's exception must reach the caller, and the sanitizer
// build must see every thread joined at exit, which OpenMP's runtime does not
// give. The pools are two for the process: the normal one, and the
// background one whose workers run at a lower priority.
#include "platform/parallel_blocks.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/thread_count_setting.h"

namespace {

// True on a thread while it runs blocks: a call from inside a block runs its
// own blocks in place instead of waiting for threads that are busy with it.
thread_local bool running_blocks = false;

// TARVELOX_THREADS, or the number of cores when it is absent; a value that
// is no sane count is refused with a warning.
int threads_from_environment() {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::string warning;
    const std::optional<int> asked = thread_count_setting(std::getenv("TARVELOX_THREADS"), cores, cores, warning);
    if (!warning.empty()) gui_log(warning.c_str());
    return asked.value_or(cores);
}

void run_in_order(std::size_t count, std::size_t block_size, const std::function<void(const work_block&)>& work) {
    const std::size_t blocks = block_count(count, block_size);
    block_size = std::max<std::size_t>(block_size, 1);
    const bool outer = running_blocks;
    running_blocks = true;
    try {
        for (std::size_t i = 0; i < blocks; ++i) work({i, i * block_size, std::min(count, (i + 1) * block_size)});
    } catch (...) {
        running_blocks = outer;
        throw;
    }
    running_blocks = outer;
}

// Lowers the calling thread's priority to at least the nice value given (a
// thread already below it stays); Linux gives each thread its own.
bool lower_this_thread_to_nice(int nice) {
#ifdef __linux__
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return false;
    return now >= nice || setpriority(PRIO_PROCESS, thread, nice) == 0;
#else
    (void)nice;
    return false;
#endif
}

// The number of threads both pools run blocks on.
class thread_setting {
public:
    int threads() {
        std::lock_guard lock(lock_);
        if (threads_ == 0) threads_ = threads_from_environment();
        return threads_;
    }

    void set(int threads) {
        std::lock_guard lock(lock_);
        threads_ = std::max(threads, 1);
    }

private:
    std::mutex lock_;
    int threads_ = 0;  // 0 until read from the environment or set
};

thread_setting& setting() {
    static thread_setting instance;
    return instance;
}

class block_pool {
public:
    // nice: the workers' nice value; 0 leaves them at the process's.
    explicit block_pool(int nice) : nice_(nice) {}
    ~block_pool() { stop_workers(); }

    int threads() { return setting().threads(); }

    // Lets go of the workers once no caller's blocks run, so that the next
    // run starts them at the size now set.
    void restart() {
        std::lock_guard run(running_);
        stop_workers();
    }

    void run(std::size_t count, std::size_t block_size, const std::function<void(const work_block&)>& work) {
        const std::size_t blocks = block_count(count, block_size);
        // A forked child has none of the workers, and its copies of the
        // locks may be held by threads that do not exist there.
        const bool forked = owner_.load() != 0 && owner_.load() != getpid();
        if (blocks < 2 || running_blocks || forked || threads() == 1) return run_in_order(count, block_size, work);
        std::unique_lock run(running_, std::try_to_lock);
        if (!run.owns_lock()) return run_in_order(count, block_size, work);
        start_workers(threads() - 1);

        {
            std::lock_guard lock(state_);
            work_ = &work;
            count_ = count;
            block_size_ = std::max<std::size_t>(block_size, 1);
            blocks_ = blocks;
            next_.store(0);
            failed_.store(false);
            error_ = nullptr;
            busy_ = static_cast<int>(workers_.size());
            ++generation_;
        }
        wake_.notify_all();
        take_blocks();
        std::exception_ptr error;
        {
            std::unique_lock lock(state_);
            done_.wait(lock, [&] { return busy_ == 0; });
            work_ = nullptr;
            error = error_;
            error_ = nullptr;
        }
        if (error) std::rethrow_exception(error);
    }

private:
    void start_workers(int workers) {
        if (static_cast<int>(workers_.size()) == workers) return;
        stop_workers();
        owner_.store(getpid());
        std::lock_guard lock(state_);
        stopping_ = false;
        for (int i = 0; i < workers; ++i) {
            // Short of memory (or of threads) the blocks run on fewer
            // threads; the result is the same.
            try {
                workers_.emplace_back([this, seen = generation_] { serve(seen); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    void stop_workers() {
        {
            std::lock_guard lock(state_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    void serve(std::uint64_t seen) {
        // Without a priority of their own, the workers run as the rest do.
        if (nice_ != 0) lower_this_thread_to_nice(nice_);
        std::unique_lock lock(state_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            lock.unlock();
            take_blocks();
            lock.lock();
            if (--busy_ == 0) done_.notify_all();
        }
    }

    // Runs blocks until none is left or one has failed.
    void take_blocks() {
        running_blocks = true;
        while (!failed_.load(std::memory_order_relaxed)) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= blocks_) break;
            try {
                (*work_)({i, i * block_size_, std::min(count_, (i + 1) * block_size_)});
            } catch (...) {
                std::lock_guard lock(state_);
                if (!error_) error_ = std::current_exception();
                failed_.store(true);
            }
        }
        running_blocks = false;
    }

    const int nice_;

    std::mutex running_;  // held by the one caller whose blocks run on the pool
    std::atomic<pid_t> owner_{0};  // the process that started the workers
    std::vector<std::thread> workers_;

    // The current run, published under state_ with a new generation.
    std::mutex state_;
    std::condition_variable wake_;  // a new generation, or stopping
    std::condition_variable done_;  // busy_ reached 0
    bool stopping_ = false;
    std::uint64_t generation_ = 0;
    int busy_ = 0;  // workers not yet done with the current generation
    const std::function<void(const work_block&)>* work_ = nullptr;
    std::size_t count_ = 0, block_size_ = 1, blocks_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
};

block_pool& pool(block_pool_choice choice) {
    static block_pool normal(0);
    static block_pool background(BACKGROUND_NICE);
    return choice == block_pool_choice::background ? background : normal;
}

}  // namespace

std::size_t block_count(std::size_t count, std::size_t block_size) {
    block_size = std::max<std::size_t>(block_size, 1);
    return count / block_size + (count % block_size != 0);
}

void parallel_for_blocks(std::size_t count, std::size_t block_size, const std::function<void(const work_block&)>& work,
                         block_pool_choice choice) {
    pool(choice).run(count, block_size, work);
}

bool run_this_thread_in_background() { return lower_this_thread_to_nice(BACKGROUND_NICE); }

int thread_count() { return setting().threads(); }

void set_thread_count(int threads) {
    setting().set(threads);
    pool(block_pool_choice::normal).restart();
    pool(block_pool_choice::background).restart();
}
