// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/background_work.h"

#include <glib.h>

#include <new>
#include <system_error>
#include <utility>

namespace {

gboolean deliver_from_main_loop(gpointer worker) {
    static_cast<background_worker*>(worker)->deliver_ready();
    return FALSE;
}

}  // namespace

background_worker::~background_worker() { stop(); }

background_worker::delivery background_worker::run_job(const job& work) {
    try {
        return work();
    } catch (...) {
        // A job reports its own failures in its delivery; one that escapes
        // here only loses its result.
        return nullptr;
    }
}

void background_worker::post(job work, bool look_ahead) {
    std::unique_lock guard(lock_);
    if (!thread_.joinable()) {
        stopping_ = false;
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (!thread_.joinable()) {
        // No thread to be had (short of memory or of threads): a job the user
        // waits for runs here, its delivery still from the main loop; a
        // look-ahead is not worth the wait and is dropped.
        if (look_ahead) return;
        ++unfinished_;
        running_job_ = true;
        guard.unlock();
        delivery result = run_job(work);
        guard.lock();
        running_job_ = false;
        ready_.push_back(std::move(result));
        g_idle_add(deliver_from_main_loop, this);
        if (queue_.empty()) idle_.notify_all();
        return;
    }
    if (look_ahead) {
        queue_.push_back({std::move(work), true});
    } else {
        auto first_look_ahead = queue_.begin();
        while (first_look_ahead != queue_.end() && !first_look_ahead->look_ahead) ++first_look_ahead;
        queue_.insert(first_look_ahead, {std::move(work), false});
    }
    ++unfinished_;
    wake_.notify_one();
}

void background_worker::drop_queued_look_ahead() {
    std::lock_guard guard(lock_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->look_ahead) {
            it = queue_.erase(it);
            --unfinished_;
        } else {
            ++it;
        }
    }
    if (queue_.empty() && !running_job_) idle_.notify_all();
}

bool background_worker::busy() {
    std::lock_guard guard(lock_);
    return unfinished_ > 0;
}

void background_worker::finish_all() {
    {
        std::unique_lock guard(lock_);
        idle_.wait(guard, [this] { return queue_.empty() && !running_job_; });
    }
    deliver_ready();
}

void background_worker::deliver_ready() {
    for (;;) {
        delivery next;
        {
            std::lock_guard guard(lock_);
            if (ready_.empty()) return;
            next = std::move(ready_.front());
            ready_.pop_front();
        }
        // The count drops after the delivery has run: while it runs (and
        // perhaps posts again) the work still counts as unfinished.
        if (next) next();
        std::lock_guard guard(lock_);
        --unfinished_;
    }
}

void background_worker::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard guard(lock_);
    ready_.clear();
    unfinished_ = 0;
    running_job_ = false;
    idle_.notify_all();
}

void background_worker::serve() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        queued_job next = std::move(queue_.front());
        queue_.pop_front();
        running_job_ = true;
        guard.unlock();
        delivery result = run_job(next.work);
        guard.lock();
        running_job_ = false;
        if (stopping_) return;
        ready_.push_back(std::move(result));
        g_idle_add(deliver_from_main_loop, this);
        if (queue_.empty()) idle_.notify_all();
    }
}

background_worker& viewer_worker() {
    static background_worker worker;
    return worker;
}
