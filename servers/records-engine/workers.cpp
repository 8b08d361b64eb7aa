/*
 * Runs each connection's job on a pooled thread started on demand, or past the bound on a detached
 * thread marked as refusing. One mutex guards the queue, the counts and the thread list, and is
 * let go while a job runs. Shutdown serves what is queued, then waits for both kinds of thread.
 */
#include "servers/records-engine/workers.h"

namespace engine {

namespace {
thread_local bool t_refusing = false;
}

Workers::Workers(std::size_t most) : most_(most < 1 ? 1 : most) {}

Workers::~Workers() { shutdown(); }

bool Workers::refusing() { return t_refusing; }

void Workers::enqueue(std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A job waits only for a worker that is idle now; it never queues behind open connections.
    if (idle_ > jobs_.size() || threads_.size() < most_) {
        jobs_.push_back(std::move(fn));
        // With one idle worker and one job already queued, this job makes two, so a thread is
        // started rather than the idle one counted on twice.
        if (idle_ < jobs_.size()) threads_.emplace_back([this] { work(); });
        else wake_.notify_one();
        return;
    }
    ++refusals_;
    std::thread([this, fn = std::move(fn)] {
        t_refusing = true;
        fn();
        std::lock_guard<std::mutex> done(mutex_);
        // Notified under the lock, so shutdown cannot go on while this thread still uses the
        // object.
        if (--refusals_ == 0) refusalsDone_.notify_all();
    }).detach();
}

void Workers::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping, nothing left to serve
        std::function<void()> fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
    }
}

void Workers::shutdown() {
    std::vector<std::thread> threads;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        refusalsDone_.wait(lock, [this] { return refusals_ == 0; });
        // Joined outside the lock, which the workers need to finish; a second shutdown finds no
        // threads.
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

}  // namespace engine
