#pragma once
// A child process that takes a named mutex and holds it until the object goes,
// so tests can see what another process holding the lock does to a caller.

#include <optional>
#include <string>

#include "platform/win32/mutex.h"
#include "testsupport/heldchild.h"

namespace testsupport {

class LockHolder {
public:
    explicit LockHolder(const std::string& name)
        : child_(
              [this, name] {
                  mutex_.emplace(name);
                  return mutex_->lock(std::chrono::milliseconds(5000)) == pvo::win32::NamedMutex::Wait::Acquired;
              },
              [this] { mutex_->unlock(); }, name) {}

    // Lets the child release the mutex and waits for it to end.
    void stop() { child_.stop(); }

private:
    std::optional<pvo::win32::NamedMutex> mutex_;  // the child's
    HeldChild child_;
};

}  // namespace testsupport
