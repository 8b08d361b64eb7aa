#pragma once
// The throttle of the web client's logins: failures are counted per user name across every
// connection, and the tries of one name are answered one at a time, each failure later than the
// one before, so that passwords cannot be tried faster side by side than in a row.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace engine {

class LoginThrottle {
public:
    // names: how many names with failures are remembered (past that, the one that failed longest
    // ago is forgotten); the n-th failure in a row waits step * 2^(n-1), never more than cap.
    LoginThrottle(std::size_t names, std::chrono::milliseconds step, std::chrono::milliseconds cap);
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    // A try of one name, from when it is its turn until it is answered.
    class Turn {
    public:
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn(Turn&& other) noexcept : throttle_(other.throttle_), name_(std::move(other.name_)) {
            other.throttle_ = nullptr;
        }
        ~Turn();
        // The try failed: waits the delay of the name's failures, still holding the turn.
        void failed();
        // The try passed: the name starts afresh.
        void passed();

    private:
        friend class LoginThrottle;
        Turn(LoginThrottle* throttle, std::string name) : throttle_(throttle), name_(std::move(name)) {}
        LoginThrottle* throttle_;  // none: a try let through by the stop, holding no turn
        std::string name_;
    };

    // Waits until no other try of the name is under way.
    Turn take(const std::string& name);
    // Forgets every failure (tries under way keep their turn).
    void clear();
    // From now on nothing waits: a stop answers every try at once.
    void end();

    std::chrono::milliseconds delay(int failures) const;
    std::size_t remembered();  // names with failures

private:
    struct Entry {
        int failures = 0;
        bool busy = false;  // a try holds the turn
        int waiting = 0;    // tries waiting for it
        bool listed = false;
        std::list<std::string>::iterator recent;
    };

    void release(const std::string& name);
    void forget(std::unordered_map<std::string, Entry>::iterator at);

    const std::size_t names_;
    const std::chrono::milliseconds step_, cap_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> recent_;  // names with failures, the latest failure first
    bool ended_ = false;
};

}  // namespace engine
