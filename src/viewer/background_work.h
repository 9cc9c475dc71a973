// SPDX-License-Identifier: GPL-3.0-or-later
// Work of the window done off the GUI thread. Jobs run one at a time on one
// worker thread; each hands back a delivery, which runs on the GUI thread
// from the main loop (an idle callback), so that GTK+ and the viewer's state
// are only ever touched there.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class background_worker {
public:
    using delivery = std::function<void()>;
    using job = std::function<delivery()>;

    background_worker() = default;
    ~background_worker();  // stops the worker (see stop)
    background_worker(const background_worker&) = delete;
    background_worker& operator=(const background_worker&) = delete;

    // Queues a job. A job the user waits for goes before the queued
    // look-ahead jobs; a look-ahead job goes last. When the worker thread
    // cannot be started, a job the user waits for runs at once on the
    // calling thread and a look-ahead job is dropped.
    void post(job work, bool look_ahead);

    // Forgets the look-ahead jobs that have not started.
    void drop_queued_look_ahead();

    // True from a post until its delivery has run.
    bool busy();

    // Waits until every queued job has run, then runs the ready deliveries
    // on the calling thread, which must be the GUI thread.
    void finish_all();

    // Runs the deliveries that are ready; on the GUI thread.
    void deliver_ready();

    // Lets the running job end, drops the others and their deliveries, and
    // joins the worker thread. Posting again starts a new one.
    void stop();

private:
    void serve();
    static delivery run_job(const job& work);

    struct queued_job {
        job work;
        bool look_ahead;
    };

    std::mutex lock_;
    std::condition_variable wake_;  // a job was queued, or stopping
    std::condition_variable idle_;  // the queue ran empty and no job runs
    std::deque<queued_job> queue_;
    std::deque<delivery> ready_;
    int unfinished_ = 0;  // posted, delivery not yet run
    bool running_job_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The window's one worker.
background_worker& viewer_worker();
