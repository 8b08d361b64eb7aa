#pragma once
// A small list of values with two text keys, newest first, shared by every
// thread through a named mutex that bears the cache's name and its
// installation's (so processes of one user and one installation queue on the
// same lock, and another installation's never wait on it). The lock is held
// only while the list itself is read or written. Get hands out a copy taken
// under the lock, so an eviction or a Reset elsewhere can never free what a
// caller reads.
//
// Messages go to the platform's debug output as "ERROR [<label>]: ...".

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/debugout.h"
#include "platform/win32/mutex.h"

namespace kintrel {

// The mutex name of a cache: the cache's name and a short hash of the installation root
// (PVOROOT, else the current folder, as the trace log finds it).
inline std::string cacheLockName(const std::string& name) {
    std::string root;
    const char* env = std::getenv("PVOROOT");
    if (env != nullptr && env[0] != '\0' && env[1] != '\0') root = env;  // at least two characters
    char resolved[PATH_MAX];
    if (root.empty() ? ::realpath(".", resolved) != nullptr : ::realpath(root.c_str(), resolved) != nullptr)
        root = resolved;
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : root) h = (h ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return name + "-" + std::string(hex, 12);
}

template <class T>
class Oxbycache {
public:
    // name: the cache's lock name (zero-terminated, not empty), shared by every process using
    // it; capacity: the entries kept (1 or more); wait: how long a call waits for the lock. A
    // bad argument or lock leaves a cache that is not usable(): every call then fails (-1).
    Oxbycache(const char* name, int capacity, std::chrono::milliseconds wait = std::chrono::milliseconds(5000))
        : wait_(wait) {
        if (name == nullptr || name[0] == '\0') {
            say("ERROR [Oxbycache]: null cache name\n");
            return;
        }
        if (capacity < 1) {
            say("ERROR [Oxbycache]: maxNum less than 1\n");
            return;
        }
        auto mutex = std::make_unique<pvo::win32::NamedMutex>(cacheLockName(name));
        if (!mutex->valid()) {
            say("ERROR [Oxbycache]: cannot create mutex\n");
            return;
        }
        mutex_ = std::move(mutex);
        capacity_ = capacity;
        entries_.reserve(static_cast<std::size_t>(capacity));
    }

    ~Oxbycache() {
        if (capacity_ == 0) return;
        bool held = acquire();
        if (!held) say("ERROR [~Oxbycache]: cannot get mutex handle\n");
        entries_.clear();
        if (held && !mutex_->unlock()) say("ERROR [~Oxbycache]: cannot release mutex handle\n");
    }

    Oxbycache(const Oxbycache&) = delete;
    Oxbycache& operator=(const Oxbycache&) = delete;

    // Whether the constructor succeeded.
    bool usable() const { return capacity_ > 0; }

    // Puts a copy of the value in front; a full cache drops its oldest entry. A null subkey is "".
    int Add(const T& value, const char* key, const char* subkey) {
        if (capacity_ == 0 || key == nullptr) return -1;
        if (!acquire()) {
            say("ERROR [OxbycacheAdd]: cannot get mutex handle\n");
            return -1;
        }
        if (static_cast<int>(entries_.size()) == capacity_) entries_.pop_back();
        entries_.insert(entries_.begin(), Entry{key, subkey ? subkey : "", value});
        release("ERROR [OxbycacheAdd]: cannot release mutex\n");
        return 0;
    }

    // The newest value for the key (and the subkey, when one is given), copied under the lock.
    std::optional<T> Get(const char* key, const char* subkey) {
        if (capacity_ == 0 || key == nullptr) return std::nullopt;
        if (!acquire()) {
            say("ERROR [OxbycacheGet]: cannot get mutex handle\n");
            return std::nullopt;
        }
        std::optional<T> found;
        for (const Entry& e : entries_)
            if (e.key == key && (subkey == nullptr || e.subkey == subkey)) {
                found = e.value;
                break;
            }
        release("ERROR [OxbycacheGet]: cannot release mutex\n");
        return found;
    }

    // Drops every entry; 0, or -1 when not usable or the lock cannot be had.
    int Reset() {
        if (capacity_ == 0) return -1;
        if (!acquire()) {
            say("ERROR [OxbycacheReset]: cannot get mutex handle\n");
            return -1;
        }
        entries_.clear();
        release("ERROR [OxbycacheReset]: cannot release mutex\n");
        return 0;
    }

private:
    struct Entry {
        std::string key;
        std::string subkey;
        T value;
    };

    static void say(const char* text) { pvo::win32::OutputDebugString(text); }

    bool acquire() { return mutex_->lock(wait_) == pvo::win32::NamedMutex::Wait::Acquired; }
    void release(const char* failure) {
        if (!mutex_->unlock()) say(failure);
    }

    int capacity_ = 0;
    std::chrono::milliseconds wait_;
    std::unique_ptr<pvo::win32::NamedMutex> mutex_;
    std::vector<Entry> entries_;
};

}  // namespace kintrel
