#pragma once
// The workers that serve the engine's connections.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// A kept connection holds its worker for as long as it is open, so a fixed pool lets open
// connections starve new clients. Workers are started as connections come, up to a bound; past
// it a connection is still read, on a thread of its own, only to be answered 503 at once.
class Workers : public httplib::TaskQueue {
public:
    explicit Workers(std::size_t most);
    ~Workers() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;
    // Whether the calling thread serves a connection past the bound (its requests get 503).
    static bool refusing();

private:
    void work();

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable wake_, refusalsDone_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0, refusals_ = 0;
    bool stopping_ = false;
};

}  // namespace engine
