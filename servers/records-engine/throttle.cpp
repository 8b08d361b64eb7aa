#include "servers/records-engine/throttle.h"

#include <algorithm>

namespace engine {

LoginThrottle::LoginThrottle(std::size_t names, std::chrono::milliseconds step, std::chrono::milliseconds cap)
    : names_(std::max<std::size_t>(names, 1)), step_(step), cap_(cap) {}

std::chrono::milliseconds LoginThrottle::delay(int failures) const {
    if (failures <= 0) return std::chrono::milliseconds(0);
    return std::min(cap_, step_ * (1 << std::min(failures - 1, 20)));
}

LoginThrottle::Turn LoginThrottle::take(const std::string& name) {
    std::unique_lock lock(mutex_);
    Entry& e = entries_[name];  // entries stay where they are while others come and go
    ++e.waiting;
    changed_.wait(lock, [&] { return !e.busy || ended_; });
    --e.waiting;
    // At a stop the waiting tries go at once, while another may hold the turn: they take no
    // part in the entry, which the holder's release may drop.
    if (e.busy) return Turn(nullptr, name);
    e.busy = true;
    return Turn(this, name);
}

void LoginThrottle::Turn::failed() {
    if (!throttle_) return;
    LoginThrottle& t = *throttle_;
    std::unique_lock lock(t.mutex_);
    auto at = t.entries_.find(name_);
    Entry& e = at->second;
    ++e.failures;
    if (e.listed) t.recent_.erase(e.recent);
    t.recent_.push_front(name_);
    e.recent = t.recent_.begin();
    e.listed = true;
    // Full: the names that failed longest ago go, unless a try of theirs is under way.
    for (auto old = t.recent_.end(); t.recent_.size() > t.names_ && old != t.recent_.begin();) {
        --old;
        auto other = t.entries_.find(*old);
        if (other->second.busy || other->second.waiting > 0) continue;
        old = t.recent_.erase(old);
        t.entries_.erase(other);
    }
    const auto until = std::chrono::steady_clock::now() + t.delay(e.failures);
    t.changed_.wait_until(lock, until, [&] { return t.ended_; });
}

void LoginThrottle::Turn::passed() {
    if (!throttle_) return;
    LoginThrottle& t = *throttle_;
    std::lock_guard lock(t.mutex_);
    Entry& e = t.entries_.find(name_)->second;
    e.failures = 0;
    if (e.listed) t.recent_.erase(e.recent);
    e.listed = false;
}

LoginThrottle::Turn::~Turn() {
    if (throttle_) throttle_->release(name_);
}

void LoginThrottle::release(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto at = entries_.find(name);
    at->second.busy = false;
    forget(at);
    changed_.notify_all();
}

// An entry that holds nothing (no failure, no try) is dropped.
void LoginThrottle::forget(std::unordered_map<std::string, Entry>::iterator at) {
    const Entry& e = at->second;
    if (!e.busy && e.waiting == 0 && !e.listed) entries_.erase(at);
}

void LoginThrottle::clear() {
    std::lock_guard lock(mutex_);
    for (auto at = entries_.begin(); at != entries_.end();) {
        Entry& e = at->second;
        e.failures = 0;
        e.listed = false;
        auto next = std::next(at);
        forget(at);
        at = next;
    }
    recent_.clear();
}

void LoginThrottle::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

std::size_t LoginThrottle::remembered() {
    std::lock_guard lock(mutex_);
    return recent_.size();
}

}  // namespace engine
