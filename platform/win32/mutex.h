#pragma once
// Named mutexes shared by every process of one user: a lock file per name in
// a private folder, held with flock, plus a process-local mutex so threads of
// one process queue on it too. Waits are bounded, as callers give them.
//
// The folder is $XDG_RUNTIME_DIR/pvo-locks, or /tmp/pvo-locks-<uid> without
// it; it is created mode 0700 and refused when another user owns it or others
// may write to it.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace pvo::win32 {

class PVO_EXPORT NamedMutex {
public:
    enum class Wait { Acquired, Timeout, Failed };

    // Opens (or creates) the mutex of that name, unowned. valid() tells whether it worked.
    explicit NamedMutex(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Whether the constructor opened it, and the name as given.
    bool valid() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

    // Waits at most `timeout` for the mutex. Threads may share one handle: the
    // process-local mutex queues them. Not recursive.
    Wait lock(std::chrono::milliseconds timeout);
    // Releases it; false when this handle did not hold it.
    bool unlock();

    // The lock file that stands for a name (for tests and diagnostics).
    static std::string lockFilePath(std::string_view name);

    struct Local;  // the process-local side, shared by handles of one name

private:
    std::string name_;
    int fd_ = -1;
    std::shared_ptr<Local> local_;
    bool held_ = false;  // written only by the thread that holds the mutex
};

}  // namespace pvo::win32
